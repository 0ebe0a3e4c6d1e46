// Module resources: the registry of templates, strings, icons, cursors, bitmaps and version
// information, and the platform's loaders over it.

#include "platform/ui/resources.h"

#include "platform/ui/messages.h"

#include "platform/base/host_file.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/text_buffer.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace vsp::ui {

namespace {

// A registered bitmap: the name drawing records show and the size LoadBitmapA gives each bitmap it
// makes from it; no pixel data is kept.
struct BitmapResource {
    std::string name;
    int width = 0;
    int height = 0;
};

// The resources of one module, keyed by number. Dialogs are keyed by the int that ResourceNumber
// yields, so a dialog name that is neither MAKEINTRESOURCE nor "#n" is looked up as -1.
struct ModuleResources {
    std::map<int, DialogTemplate> dialogs;
    std::map<UINT, std::string> strings;
    std::map<UINT, std::string> icons;
    std::map<UINT, std::string> cursors;
    std::map<UINT, BitmapResource> bitmaps;
};

// What a handle in g_icons stands for. Handles made by LoadIconA or LoadCursorA are shared and
// survive DestroyIcon; copies from CopyIcon are not shared and are erased by it.
struct IconRecord {
    std::string name;
    bool shared = true;
};

// The translation packs the language in the high word and the code page in the low word. The
// strings sit in a std::map, so they are walked sorted by name; that order fixes the layout of the
// block GetFileVersionInfoA writes.
struct VersionRecord {
    DWORD translation = 0;
    std::map<std::string, std::string> strings;
};

// Any thread registers and loads; the mutex guards every table here. Dialog templates are
// never changed after registration, so a pointer to one stays valid.
std::mutex g_lock;
// The Add functions create a module's entry on first use through operator[]; the loaders only look
// entries up and never create them.
std::map<HINSTANCE, ModuleResources> g_modules;
std::map<HICON, IconRecord> g_icons;
// The name part of the key is the resource number, so loading the same module's resource twice
// yields the same handle.
std::map<std::string, HICON> g_sharedIcons; // by "module:kind:name"
// Handles are made by counting up from here in steps of 4 and are never reused, even after
// DestroyIcon erases one.
ULONG_PTR g_nextIcon = 0x60000;
std::map<std::string, VersionRecord> g_versions;

// The first four bytes of every block GetFileVersionInfoA writes; VerQueryValueA refuses a block
// that does not start with them.
constexpr char kVersionMagic[4] = {'V', 'S', 'P', 'V'};

// Each byte is passed to tolower as unsigned char, because tolower on a negative char is
// undefined. Version lookups use this to ignore case.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Both kinds of separator count: "C:\\app/Tool.exe" gives "Tool.exe", and a path ending in a
// separator gives an empty string.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The number of a resource name: MAKEINTRESOURCE(n) or "#n"; -1 for other names.
int ResourceNumber(LPCSTR name) {
    if (name == nullptr)
        return -1;
    // MAKEINTRESOURCE(32513) carries its number in the pointer value itself, so this yields 32513.
    if (IS_INTRESOURCE(name))
        return static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    // "#12" gives 12; atoi makes "#x" 0.
    if (name[0] == '#')
        return std::atoi(name + 1);
    return -1;
}

// Used only when no module is given. The numbers are those of the IDI_ constants in resources.h;
// aliases such as IDI_ERROR share a number and so a name.
const char* SystemIconName(int number) {
    switch (number) {
    case 32512:
        return "IDI_APPLICATION";
    case 32513:
        return "IDI_HAND";
    case 32514:
        return "IDI_QUESTION";
    case 32515:
        return "IDI_EXCLAMATION";
    case 32516:
        return "IDI_ASTERISK";
    default:
        return nullptr;
    }
}

// The first five numbers match those of the system icons but map to other names, so SharedIcon
// must choose the table by the cursor flag.
const char* SystemCursorName(int number) {
    switch (number) {
    case 32512:
        return "IDC_ARROW";
    case 32513:
        return "IDC_IBEAM";
    case 32514:
        return "IDC_WAIT";
    case 32515:
        return "IDC_CROSS";
    case 32516:
        return "IDC_UPARROW";
    case 32644:
        return "IDC_SIZEWE";
    case 32645:
        return "IDC_SIZENS";
    case 32648:
        return "IDC_NO";
    case 32649:
        return "IDC_HAND";
    default:
        return nullptr;
    }
}

// The caller must hold g_lock. The first call returns 0x60000 and the next 0x60004.
HICON NewIconLocked(std::string name, bool shared) {
    auto handle = reinterpret_cast<HICON>(g_nextIcon);
    g_nextIcon += 4;
    g_icons[handle] = IconRecord{std::move(name), shared};
    return handle;
}

// Turns a resource name into a registered icon name, then hands out one handle per module, kind
// and number. A null module reaches only the system names; any other module reaches only its
// registered table.
HICON SharedIcon(HINSTANCE module, LPCSTR name, bool cursor) {
    int number = ResourceNumber(name);
    // ResourceNumber reads only the caller's string, so it runs before the lock is taken.
    std::lock_guard lock(g_lock);
    std::string iconName;
    if (module == nullptr) {
        const char* system = cursor ? SystemCursorName(number) : SystemIconName(number);
        if (system != nullptr)
            iconName = system;
    } else {
        auto found = g_modules.find(module);
        if (found != g_modules.end()) {
            const auto& table = cursor ? found->second.cursors : found->second.icons;
            auto entry = table.find(static_cast<UINT>(number));
            if (entry != table.end())
                iconName = entry->second;
        }
    }
    // An empty result means nothing was found; an icon registered under an empty name counts as
    // missing too.
    if (iconName.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    char key[64];
    std::snprintf(key, sizeof(key), "%p:%d:%d", static_cast<void*>(module), cursor ? 1 : 0, number);
    auto shared = g_sharedIcons.find(key);
    // Returns the existing handle and adds no record, so repeated LoadIcon calls compare equal.
    if (shared != g_sharedIcons.end())
        return shared->second;
    HICON handle = NewIconLocked(iconName, true);
    g_sharedIcons[key] = handle;
    return handle;
}

} // namespace

// Only the size fields of each format's header are read. The size check of 10 covers GIF's bytes 6
// to 9 and the first two bytes every other branch tests.
HBITMAP CreatePictureBitmap(const BYTE* data, size_t size, const std::string& name) {
    if (data == nullptr || size < 10)
        return nullptr;
    auto little16 = [&](size_t at) { return static_cast<int>(data[at] | data[at + 1] << 8); };
    auto little32 = [&](size_t at) {
        return static_cast<int>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                static_cast<unsigned>(data[at + 3]) << 24);
    };
    auto big16 = [&](size_t at) { return static_cast<int>(data[at] << 8 | data[at + 1]); };
    auto big32 = [&](size_t at) {
        return static_cast<int>(static_cast<unsigned>(data[at]) << 24 | data[at + 1] << 16 |
                                data[at + 2] << 8 | data[at + 3]);
    };
    int width = 0;
    int height = 0;
    // BMP keeps width at offset 18 and height at 22, little-endian. A top-down bitmap stores a
    // negative height, hence the abs.
    if (data[0] == 'B' && data[1] == 'M' && size >= 26) {
        width = little32(18);
        height = std::abs(little32(22));
    } else if (std::memcmp(data, "GIF8", 4) == 0) {
        width = little16(6);
        height = little16(8);
    } else if (size >= 24 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0) {
        width = big32(16);
        height = big32(20);
    } else if (data[0] == 0xFF && data[1] == 0xD8) {
        // JPEG: the size stands in the first start-of-frame segment.
        for (size_t at = 2; at + 9 < size;) {
            // A byte other than 0xFF where a marker must start ends the search with null.
            if (data[at] != 0xFF)
                return nullptr;
            BYTE marker = data[at + 1];
            // Within C0 to CF, the markers C4, C8 and CC are not frame headers, so they are
            // skipped like any other segment.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC) {
                // After the marker a frame segment holds its length (2 bytes), the precision (1
                // byte), then the height and the width (2 bytes each).
                height = big16(at + 5);
                width = big16(at + 7);
                break;
            }
            // The segment length counts its own two bytes but not the marker: at 2 with a length
            // of 16, the next marker is read at 20.
            at += 2 + static_cast<size_t>(big16(at + 2));
        }
    }
    // This also catches unknown formats, whose width stays 0, and a JPEG without a frame segment.
    if (width <= 0 || height <= 0)
        return nullptr;
    return CreateNamedBitmap(name, width, height);
}

// A constant, so every call gives the same handle, usable as a key of g_modules; GetModuleHandleA
// and GetModuleFileNameA compare against it.
HINSTANCE ApplicationInstance() {
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x400000));
}

// A template with the same id replaces the earlier one.
void AddDialog(HINSTANCE module, DialogTemplate dialog) {
    std::lock_guard lock(g_lock);
    // The id is read before the template is moved into the map, so the key never comes from a
    // moved-from object.
    int id = dialog.id;
    g_modules[module].dialogs[id] = std::move(dialog);
}

// A later pair with an id already present overwrites the earlier text.
void AddStrings(HINSTANCE module, std::initializer_list<std::pair<UINT, const char*>> strings) {
    std::lock_guard lock(g_lock);
    for (const auto& [id, text] : strings)
        g_modules[module].strings[id] = text;
}

void AddString(HINSTANCE module, UINT id, std::string text) {
    std::lock_guard lock(g_lock);
    g_modules[module].strings[id] = std::move(text);
}

void AddIcon(HINSTANCE module, UINT id, std::string name) {
    std::lock_guard lock(g_lock);
    g_modules[module].icons[id] = std::move(name);
}

void AddCursor(HINSTANCE module, UINT id, std::string name) {
    std::lock_guard lock(g_lock);
    g_modules[module].cursors[id] = std::move(name);
}

void AddBitmap(HINSTANCE module, UINT id, std::string name, int width, int height) {
    std::lock_guard lock(g_lock);
    g_modules[module].bitmaps[id] = BitmapResource{std::move(name), width, height};
}

// The key is the lower-case base name, so "C:\\Bin\\Tool.DLL" and "tool.dll" meet.
void SetVersionInfo(std::string fileName, DWORD translation,
                    std::map<std::string, std::string> strings) {
    std::lock_guard lock(g_lock);
    g_versions[Lower(BaseName(fileName))] = VersionRecord{translation, std::move(strings)};
}

// The pointer outlives the lock; std::map nodes keep their addresses while other entries are
// inserted.
const DialogTemplate* FindDialogTemplate(HINSTANCE module, LPCSTR name) {
    int number = ResourceNumber(name);
    std::lock_guard lock(g_lock);
    auto found = g_modules.find(module);
    if (found == g_modules.end())
        return nullptr;
    auto dialog = found->second.dialogs.find(number);
    return dialog == found->second.dialogs.end() ? nullptr : &dialog->second;
}

// Gives an empty string for an unknown handle or one DestroyIcon erased.
std::string IconName(HICON icon) {
    std::lock_guard lock(g_lock);
    auto found = g_icons.find(icon);
    return found == g_icons.end() ? std::string() : found->second.name;
}

} // namespace vsp::ui

using namespace vsp::ui;

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    // The buffer is emptied first, so every failure after the argument check leaves an empty
    // string.
    buffer[0] = '\0';
    std::lock_guard lock(g_lock);
    auto found = g_modules.find(module);
    if (found == g_modules.end())
        return 0;
    auto text = found->second.strings.find(id);
    if (text == found->second.strings.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    return CopyTextToBuffer(text->second, buffer, size);
}

HICON LoadIconA(HINSTANCE module, LPCSTR name) {
    return SharedIcon(module, name, false);
}

HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name) {
    return SharedIcon(module, name, true);
}

// Each call makes a new bitmap, unlike icons, which are shared.
HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name) {
    int number = ResourceNumber(name);
    BitmapResource resource;
    {
        std::lock_guard lock(g_lock);
        auto found = g_modules.find(module);
        if (found == g_modules.end() ||
            found->second.bitmaps.count(static_cast<UINT>(number)) == 0) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // operator[] cannot insert here, since count found the id above.
        resource = found->second.bitmaps[static_cast<UINT>(number)];
    }
    return CreateNamedBitmap(resource.name, resource.width, resource.height);
}

// Any type other than 0 or 2 is treated as an icon. Only bitmaps honour LR_LOADFROMFILE and the
// requested size; icons and cursors ignore both.
HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int width, int height, UINT flags) {
    if (type == 0 /* IMAGE_BITMAP */) {
        if ((flags & LR_LOADFROMFILE) != 0 && name != nullptr && !IS_INTRESOURCE(name)) {
            vsp::HostFile file = vsp::ReadHostFile(vsp::HostPath(name), vsp::kMaxPictureFileSize);
            HBITMAP picture =
                !file.Read()
                    ? nullptr
                    : CreatePictureBitmap(reinterpret_cast<const BYTE*>(file.content.data()),
                                          file.content.size(), BaseName(name));
            // A failed read and an unknown format both report ERROR_FILE_NOT_FOUND.
            if (picture == nullptr) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            // A requested size replaces the picture's own: a 640 x 480 PNG loaded with 32, 32
            // becomes a 32 x 32 bitmap of the same name.
            if (width > 0 && height > 0) {
                std::string pictureName = BaseName(name);
                DeleteObject(picture);
                picture = CreateNamedBitmap(pictureName, width, height);
            }
            return picture;
        }
        return LoadBitmapA(module, name);
    }
    if (type == 2 /* IMAGE_CURSOR */)
        return LoadCursorA(module, name);
    return LoadIconA(module, name);
}

// The copy gets a new handle that is not shared, so DestroyIcon erases it even when the source was
// a shared handle.
HICON CopyIcon(HICON icon) {
    std::lock_guard lock(g_lock);
    auto found = g_icons.find(icon);
    if (found == g_icons.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewIconLocked(found->second.name, false);
}

// Shared handles stay and still return TRUE. FALSE comes only for unknown handles, so destroying a
// copy twice gives TRUE, then FALSE.
BOOL DestroyIcon(HICON icon) {
    std::lock_guard lock(g_lock);
    auto found = g_icons.find(icon);
    if (found == g_icons.end())
        return FALSE;
    if (!found->second.shared)
        g_icons.erase(found);
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
    return DestroyIcon(cursor);
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName == nullptr)
        return ApplicationInstance();
    HMODULE module = vsp::FindLoadedModule(moduleName);
    if (module == nullptr)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return module;
}

// For null or the program's instance the path stays empty and is read from /proc/self/exe; other
// modules come from the module layer.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    if (buffer == nullptr || size == 0 ||
        (module != nullptr && module != ApplicationInstance() &&
         !vsp::LoadedModuleFileName(module, &path))) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::error_code error;
    if (path.empty())
        path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // The copy is cut to size - 1 bytes and always ends with a NUL: a 20-character path with size
    // 10 copies 9 bytes and returns 9.
    DWORD count = std::min<DWORD>(static_cast<DWORD>(path.size()), size - 1);
    std::memcpy(buffer, path.data(), count);
    buffer[count] = '\0';
    return count;
}

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle != nullptr)
        *handle = 0;
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::lock_guard lock(g_lock);
    auto found = g_versions.find(Lower(BaseName(fileName)));
    if (found == g_versions.end()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    // 12 bytes of header (magic, translation, count), then each name and value with their NULs:
    // {"FileVersion": "1.0"} gives 12 + 11 + 3 + 2 = 28.
    size_t size = 12;
    for (const auto& [name, value] : found->second.strings)
        size += name.size() + value.size() + 2;
    return static_cast<DWORD>(size);
}

// The block: "VSPV", the translation, the number of strings, then each name and value with
// their NULs.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    DWORD size = GetFileVersionInfoSizeA(fileName, nullptr);
    if (size == 0 || data == nullptr)
        return FALSE;
    if (length < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::lock_guard lock(g_lock);
    // operator[] finds the record the size call just found by the same key.
    const VersionRecord& record = g_versions[Lower(BaseName(fileName))];
    auto* out = static_cast<char*>(data);
    std::memcpy(out, kVersionMagic, 4);
    // The translation is stored as the resource holds it: the language, then the code page.
    WORD translation[2] = {HIWORD(record.translation), LOWORD(record.translation)};
    std::memcpy(out + 4, translation, 4);
    auto count = static_cast<DWORD>(record.strings.size());
    // The count is stored in host byte order, as VerQueryValueA reads it back.
    std::memcpy(out + 8, &count, 4);
    size_t at = 12;
    // The same map order the size was summed over, so the block ends exactly at that size.
    for (const auto& [name, value] : record.strings) {
        std::memcpy(out + at, name.c_str(), name.size() + 1);
        at += name.size() + 1;
        std::memcpy(out + at, value.c_str(), value.size() + 1);
        at += value.size() + 1;
    }
    return TRUE;
}

// The pointers it returns point into the caller's block, so they stay valid only as long as the
// block does.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr ||
        std::memcmp(block, kVersionMagic, 4) != 0)
        return FALSE;
    const char* base = static_cast<const char*>(block);
    std::string query = subBlock;
    // Gives a pointer to the two stored words, language first.
    if (query == "\\VarFileInfo\\Translation") {
        *buffer = const_cast<char*>(base + 4);
        if (length != nullptr)
            *length = 4;
        return TRUE;
    }
    const std::string prefix = "\\StringFileInfo\\";
    // The query must be the prefix, 8 hex digits, a backslash and a name: translation 0x12345678
    // is asked for as "\\StringFileInfo\\12345678\\FileVersion".
    if (query.rfind(prefix, 0) != 0 || query.size() < prefix.size() + 10 ||
        query[prefix.size() + 8] != '\\')
        return FALSE;
    WORD words[2] = {};
    std::memcpy(words, base + 4, 4);
    // The DWORD is rebuilt with the first stored word high, matching how the hex digits of the
    // query read.
    DWORD translation = static_cast<DWORD>(words[0]) << 16 | words[1];
    if (std::strtoul(query.substr(prefix.size(), 8).c_str(), nullptr, 16) != translation)
        return FALSE;
    std::string wanted = query.substr(prefix.size() + 9);
    DWORD count = 0;
    std::memcpy(&count, base + 8, 4);
    const char* at = base + 12;
    // Walks the pairs in stored order, stepping over each name's and value's NUL.
    for (DWORD i = 0; i < count; ++i) {
        const char* name = at;
        const char* value = name + std::strlen(name) + 1;
        at = value + std::strlen(value) + 1;
        if (wanted == name) {
            *buffer = const_cast<char*>(value);
            if (length != nullptr)
                *length = static_cast<UINT>(std::strlen(value) + 1);
            return TRUE;
        }
    }
    return FALSE;
}
