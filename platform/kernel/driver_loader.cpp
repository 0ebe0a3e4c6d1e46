/*
 * Finds and loads a driver's shared library for a platform image path. The image's file name minus
 * its last extension is looked up as lib<stem>.so, then as <stem>.so, in each search folder in
 * order, and the first hit wins. Load opens that file and resolves the driver entry symbol. The
 * DriverImage keeps the library open until it is destroyed.
 */
#include "platform/kernel/driver_loader.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"

#include <cstdlib>
#include <dlfcn.h>

namespace vsp {

namespace {

// The stem of an image path's final component: "mirel" for "...\drivers\mirel.sys". Empty
// when the name cannot be a module name.
std::string ImageStem(std::u16string_view imagePath) {
    std::string path = Utf8(imagePath);
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // rfind cuts only the last extension: "a.b.sys" gives "a.b", and a name without a dot is its
    // own stem; ".." leaves "." and is rejected below.
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (stem.empty() || stem == "." || stem == "..")
        return {};
    return stem;
}

} // namespace

std::vector<std::filesystem::path> ModuleSearchPath() {
    Kernel* kernel = Kernel::Current();
    if (kernel != nullptr && !kernel->Options().modulePath.empty())
        return kernel->Options().modulePath;
    // Without a configured module path, the search runs through the running program's folder
    // first, then the folders of VSPBOX_MODULE_PATH in their order.
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        folders.push_back(program.parent_path());
    if (const char* extra = std::getenv("VSPBOX_MODULE_PATH")) {
        std::string list(extra);
        size_t start = 0;
        // The <= lets the loop read the text after the last colon. Empty pieces are skipped, so
        // "a::b:" yields only a and b.
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                folders.emplace_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    return folders;
}

std::filesystem::path FindModuleFile(const std::string& stem) {
    for (const std::filesystem::path& folder : ModuleSearchPath()) {
        for (const std::string& candidate : {"lib" + stem + ".so", stem + ".so"}) {
            std::error_code ignored;
            if (std::filesystem::is_regular_file(folder / candidate, ignored))
                return folder / candidate;
        }
    }
    return {};
}

std::unique_ptr<DriverImage> DriverImage::Load(std::u16string_view imagePath, std::string* error) {
    std::string stem = ImageStem(imagePath);
    if (stem.empty()) {
        *error = "the image path \"" + Utf8(imagePath) + "\" names no image";
        return nullptr;
    }
    std::filesystem::path found = FindModuleFile(stem);
    if (found.empty()) {
        *error = "no image lib" + stem + ".so or " + stem + ".so in the module path";
        return nullptr;
    }
    // RTLD_NOW resolves every symbol at load time, so an unresolved import fails here with
    // dlerror's text. RTLD_LOCAL keeps the driver's symbols out of other libraries' lookups.
    void* handle = ::dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        *error =
            "cannot load " + found.string() + ": " + (text != nullptr ? text : "unknown error");
        return nullptr;
    }
    auto* entry = reinterpret_cast<DRIVER_INITIALIZE*>(::dlsym(handle, kDriverEntrySymbol));
    if (entry == nullptr) {
        ::dlclose(handle);
        *error = found.string() + " exports no " + kDriverEntrySymbol;
        return nullptr;
    }
    return std::unique_ptr<DriverImage>(new DriverImage(handle, entry, found));
}

DriverImage::~DriverImage() {
    ::dlclose(m_handle);
}

} // namespace vsp
