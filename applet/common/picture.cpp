// The picture loader.

#include "applet/common/picture.h"

#include "platform/base/host_file.h"
#include "platform/win32/file.h"

#include <vector>

HBITMAP LoadPictureFile(LPCSTR path) {
    // Share mode 0 makes the open fail while another handle has the file open.
    HANDLE file =
        CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD sizeHigh = 0;
    DWORD size = GetFileSize(file, &sizeHigh);
    // A picture larger than any bitmap the tools show is not read.
    bool fits =
        size != INVALID_FILE_SIZE && size > 0 && sizeHigh == 0 && size <= vsp::kMaxPictureFileSize;
    // When the size does not fit, the vector is empty and the short-circuit skips ReadFile; the
    // handle is still closed below.
    std::vector<BYTE> bytes(fits ? size : 0);
    DWORD read = 0;
    // The whole file must arrive in one read, and a short read rejects the picture.
    bool whole = fits && ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
    CloseHandle(file);
    if (!whole)
        return nullptr;
    // Only the part after the last backslash is passed on as the name. With no backslash,
    // ReverseFind gives -1 and Mid(0) keeps the whole path.
    CString name(path);
    int slash = name.ReverseFind('\\');
    return vsp::ui::CreatePictureBitmap(bytes.data(), bytes.size(), name.Mid(slash + 1).Str());
}
