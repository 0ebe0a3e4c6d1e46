// The run-time library's registry routines: a value or key named by a base (RTL_REGISTRY_*)
// and a path below it.

#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/registry_status.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/zw_registry.h"

namespace {

std::u16string WideText(PCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

// The key named by RelativeTo and Path. With `create`, missing keys along the path are made.
NTSTATUS ResolveKey(ULONG relativeTo, PCWSTR path, bool create, vsp::Registry::KeyPtr& key) {
    // Every routine in this file reaches the registry through here first, so this one check covers
    // them all.
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL,
                      "registry calls must be made at PASSIVE_LEVEL");
    vsp::Registry& registry = vsp::Kernel::Get().GetRegistry();
    // The optional flag is masked off so that it cannot disturb the table index or the handle test
    // below.
    ULONG base = relativeTo & ~RTL_REGISTRY_OPTIONAL;
    vsp::Registry::KeyPtr start;
    std::u16string relative;
    // With the handle base, Path carries an open key handle rather than text, so it is cast back
    // and turned into a key.
    if (base & RTL_REGISTRY_HANDLE) {
        NTSTATUS status =
            vsp::KeyFromHandle(reinterpret_cast<HANDLE>(const_cast<WCHAR*>(path)), start);
        if (!NT_SUCCESS(status))
            return status;
    } else {
        // Indexed by the base, each entry is a path below the registry root; the first is empty,
        // and a base past the end is rejected.
        static constexpr const char16_t* kBases[] = {
            u"",
            u"MACHINE\\SYSTEM\\CurrentControlSet\\Services",
            u"MACHINE\\SYSTEM\\CurrentControlSet\\Control",
            u"MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
            u"MACHINE\\HARDWARE\\DEVICEMAP",
            u"USER\\.DEFAULT",
        };
        if (base >= std::size(kBases))
            return STATUS_INVALID_PARAMETER;
        std::u16string text = WideText(path);
        start = registry.Root();
        // A leading backslash makes the path absolute whatever the base: for
        // "\Registry\Machine\Foo" the separator is at index 9, "\Registry" matches in any case,
        // and "Machine\Foo" is looked up from the root; "\REGISTRY" alone names the root itself.
        if (base == RTL_REGISTRY_ABSOLUTE || text.starts_with(u'\\')) {
            // An absolute path: "\Registry\...".
            if (!text.starts_with(u'\\'))
                return STATUS_OBJECT_PATH_SYNTAX_BAD;
            size_t separator = text.find(u'\\', 1);
            if (!vsp::EqualsIgnoringCase(std::u16string_view(text).substr(0, separator),
                                         u"\\REGISTRY"))
                return STATUS_OBJECT_PATH_NOT_FOUND;
            relative = separator == std::u16string::npos ? u"" : text.substr(separator + 1);
        } else {
            // Base 1 with "Serial" gives "MACHINE\SYSTEM\CurrentControlSet\Services\Serial"; an
            // empty or null path names the base key itself.
            relative = kBases[base];
            if (!text.empty())
                relative += u"\\" + text;
        }
    }
    vsp::RegistryStatus result =
        create ? registry.CreateKey(start, relative, key) : registry.OpenKey(start, relative, key);
    return vsp::ToNtStatus(result);
}

} // namespace

NTSTATUS RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                               PVOID ValueData, ULONG ValueLength) {
    vsp::Registry::KeyPtr key;
    // As with RtlCreateRegistryKey, any missing key along the path is made.
    NTSTATUS status = ResolveKey(RelativeTo, Path, true, key);
    if (!NT_SUCCESS(status))
        return status;
    // Null data is accepted only with a zero length, which stores an empty value.
    if (ValueData == nullptr && ValueLength != 0)
        return STATUS_INVALID_PARAMETER;
    const auto* bytes = static_cast<const UCHAR*>(ValueData);
    vsp::RegistryValue value = vsp::RegistryValue::Binary(
        std::span<const UCHAR>(bytes, bytes ? ValueLength : 0), ValueType);
    return vsp::ToNtStatus(
        vsp::Kernel::Get().GetRegistry().SetValue(key, WideText(ValueName), std::move(value)));
}

NTSTATUS RtlDeleteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName) {
    vsp::Registry::KeyPtr key;
    // Opened, not created, so a missing key returns its status instead of being made.
    NTSTATUS status = ResolveKey(RelativeTo, Path, false, key);
    if (!NT_SUCCESS(status))
        return status;
    return vsp::ToNtStatus(vsp::Kernel::Get().GetRegistry().DeleteValue(key, WideText(ValueName)));
}

NTSTATUS RtlCheckRegistryKey(ULONG RelativeTo, PWSTR Path) {
    vsp::Registry::KeyPtr key;
    // Only the status comes back; success means every key on the path exists.
    return ResolveKey(RelativeTo, Path, false, key);
}

NTSTATUS RtlCreateRegistryKey(ULONG RelativeTo, PWSTR Path) {
    vsp::Registry::KeyPtr key;
    return ResolveKey(RelativeTo, Path, true, key);
}
