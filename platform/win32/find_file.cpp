// Folder listings: the entries of a host folder that match a wildcard name, kept in a search
// object behind an object-manager handle.

#include "platform/win32/find_file.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One listed entry as taken from the host folder; size stays 0 for folders.
struct FoundEntry {
    std::string name;
    bool folder = false;
    std::uintmax_t size = 0;
};

// A finished listing: every matching entry, sorted, with next the index FindNextFileA returns
// next.
struct FindSearch {
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

// Registered in g_findType as the routine that frees a search object.
void DeleteSearch(PVOID object) {
    delete static_cast<FindSearch*>(object);
}

OBJECT_TYPE g_findType = {"FindFile", nullptr, DeleteSearch};

// Wildcard match without regard to case: "*" any run of characters, "?" any one character.
bool Matches(const char* pattern, const char* name) {
    // Iterative, with one backtracking point for the last "*": linear in practice, and no
    // recursion that a long pattern could deepen.
    const char* star = nullptr;
    const char* resume = nullptr;
    // Trace "*.TXT" against "a.txt": "*" records the backtrack point, "." fails against "a", so
    // the pattern resumes after "*" one name character later. From there ".", "t", "x", "t" match
    // case-blind and the pattern ends with the name.
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || std::tolower(static_cast<unsigned char>(*pattern)) ==
                                          std::tolower(static_cast<unsigned char>(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the name, so "abc*" matches "abc".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

void Fill(const FoundEntry& entry, LPWIN32_FIND_DATAA data) {
    // Zeroing clears the unused times, the alternate name, and the byte after the copied name, so
    // cFileName always ends in a NUL.
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = entry.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // A 5 GiB size (0x140000000) gives high 1 and low 0x40000000.
    data->nFileSizeLow = static_cast<DWORD>(entry.size);
    data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    std::size_t length = std::min(entry.name.size(), static_cast<std::size_t>(MAX_PATH - 1));
    std::memcpy(data->cFileName, entry.name.data(), length);
}

} // namespace

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
    if (fileName == nullptr || findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string name(fileName);
    std::size_t slash = name.find_last_of("\\/");
    // "logs\*.txt" yields pattern "*.txt" in folder "logs"; a bare "*.txt" searches "."; "\*.txt"
    // has an empty folder part, taken as "\".
    std::string pattern = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string folderName = slash == std::string::npos ? std::string(".") : name.substr(0, slash);
    if (folderName.empty())
        folderName = "\\";
    std::filesystem::path folder = vsp::HostPath(folderName);
    std::error_code error;
    if (pattern.empty() || folder.empty() || !std::filesystem::is_directory(folder, error)) {
        SetLastError(pattern.empty() || folder.empty() ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_unique<FindSearch>();
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        std::string entryName = item.path().filename().string();
        // Names of MAX_PATH bytes or more are skipped, so every returned name fits cFileName whole
        // with its NUL.
        if (entryName.size() >= MAX_PATH || !Matches(pattern.c_str(), entryName.c_str()))
            continue;
        std::error_code ignored;
        bool isFolder = item.is_directory(ignored);
        search->entries.push_back({entryName, isFolder, isFolder ? 0 : item.file_size(ignored)});
    }
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Byte-wise std::string order, so upper-case names sort before lower-case ones.
    std::sort(search->entries.begin(), search->entries.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    Fill(search->entries[0], findData);
    // The first entry is already returned here, so FindNextFileA starts at index 1.
    search->next = 1;
    vsp::ObjectManager& objects = vsp::Kernel::Get().Objects();
    FindSearch* object = search.release();
    objects.Insert(object, &g_findType);
    HANDLE handle = nullptr;
    NTSTATUS created = objects.CreateHandle(object, 0, &handle);
    // Dropped whether or not CreateHandle succeeded; on success the handle's reference keeps the
    // search alive until FindClose.
    objects.Dereference(object); // the handle holds its own reference
    if (!NT_SUCCESS(created)) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData) {
    vsp::ObjectManager& objects = vsp::Kernel::Get().Objects();
    PVOID object = nullptr;
    if (findData == nullptr ||
        !NT_SUCCESS(objects.ReferenceByHandle(findFile, &g_findType, &object))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* search = static_cast<FindSearch*>(object);
    BOOL found = search->next < search->entries.size();
    if (found)
        Fill(search->entries[search->next++], findData);
    objects.Dereference(object);
    SetLastError(found ? ERROR_SUCCESS : ERROR_NO_MORE_FILES);
    return found;
}

BOOL FindClose(HANDLE findFile) {
    vsp::ObjectManager& objects = vsp::Kernel::Get().Objects();
    PVOID object = nullptr;
    // Checking the type first stops FindClose from closing a handle of any other kind.
    if (!NT_SUCCESS(objects.ReferenceByHandle(findFile, &g_findType, &object))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    objects.Dereference(object);
    return NT_SUCCESS(objects.CloseHandle(findFile));
}
