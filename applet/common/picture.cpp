// The picture loader.

#include "applet/common/picture.h"

#include "platform/win32/file.h"

#include <vector>

HBITMAP LoadPictureFile(LPCSTR path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD size = GetFileSize(file, nullptr);
    std::vector<BYTE> bytes(size != INVALID_FILE_SIZE ? size : 0);
    DWORD read = 0;
    bool whole = size != INVALID_FILE_SIZE && size > 0 &&
                 ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
    CloseHandle(file);
    if (!whole)
        return nullptr;
    CString name(path);
    int slash = name.ReverseFind('\\');
    return vsp::ui::CreatePictureBitmap(bytes.data(), bytes.size(), name.Mid(slash + 1).Str());
}
