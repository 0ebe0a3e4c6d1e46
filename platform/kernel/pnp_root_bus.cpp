// \Driver\PnpManager: the root bus whose physical device objects stand at the bottom of every
// root-enumerated node's stack. It answers as a root bus would: state requests succeed, the
// target-relation query names the PDO itself, opens and closes succeed, anything else keeps
// the IRP's status or is an invalid request.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/pnp_internal.h"
#include "platform/kernel/rtl.h"

namespace vsp::pnp {

namespace {

// Tag of every buffer this driver hands back in IoStatus.Information (ID text, device text,
// relations), so the pool counts these buffers apart from other allocations.
constexpr ULONG kAnswerTag = MakePoolTag('P', 'n', 'p', 'A');

// Sets the final status and completes the IRP without a priority boost; it returns the same
// status, so a dispatch routine can return its result directly.
NTSTATUS Complete(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Create, close and cleanup succeed with no data, whatever the device.
NTSTATUS Succeed(DEVICE_OBJECT* device, IRP* irp) {
    irp->IoStatus.Information = 0;
    return Complete(irp, STATUS_SUCCESS);
}

// A pool copy of wide text (with one more NUL for multi-strings), handed over as Information.
NTSTATUS AnswerText(IRP* irp, const std::u16string& text) {
    // Two WCHARs beyond the text: for "ROOT" (4 characters) that is 6 WCHARs, 12 bytes, and the
    // zero fill leaves two NULs after the text, which ends a plain string and also a multi-string
    // list.
    size_t bytes = (text.size() + 2) * sizeof(WCHAR);
    auto* buffer = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, bytes, kAnswerTag));
    // On failure Information is left untouched, and the caller completes the IRP with this status.
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(buffer, bytes);
    RtlCopyMemory(buffer, text.data(), text.size() * sizeof(WCHAR));
    // The buffer goes out with the completed IRP; this driver keeps no pointer to it.
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(buffer);
    return STATUS_SUCCESS;
}

// The node's registry value as the bytes of a multi-string or a string.
std::u16string NodeValue(const std::u16string& instanceId, std::u16string_view name) {
    // Failing to open the node's key or read the value gives empty text, which callers take as
    // having no answer.
    Registry::KeyPtr key;
    RegistryValue value;
    if (TheRegistry().OpenPath(NodeKeyPath(instanceId), key) != RegistryStatus::Success ||
        TheRegistry().GetValue(key, name, value) != RegistryStatus::Success)
        return {};
    // Each item is followed by its own NUL, so {"A","B"} becomes "A\0B\0", and AnswerText adds the
    // NUL that ends the list.
    if (auto items = value.AsMultiString()) {
        std::u16string joined;
        for (const std::u16string& item : *items)
            joined += item + u'\0';
        return joined;
    }
    // A value that is neither a multi-string nor a string gives empty text.
    return value.AsString().value_or(std::u16string());
}

NTSTATUS AnswerId(DEVICE_OBJECT* device, IRP* irp, BUS_QUERY_ID_TYPE type) {
    // The instance ID is split at its last backslash: "ROOT\X\0000" gives device ID "ROOT\X" and
    // instance ID "0000". With no backslash, npos makes both halves the whole ID.
    const std::u16string& id = io::ExtensionOf(device)->instanceId;
    size_t last = id.rfind(u'\\');
    switch (type) {
    case BusQueryDeviceID:
        return AnswerText(irp, id.substr(0, last));
    case BusQueryInstanceID:
        return AnswerText(irp, id.substr(last + 1));
    case BusQueryHardwareIDs:
    case BusQueryCompatibleIDs: {
        std::u16string ids =
            NodeValue(id, type == BusQueryHardwareIDs ? u"HardwareID" : u"CompatibleIDs");
        // A missing or empty value leaves the IRP's incoming status unchanged.
        return ids.empty() ? irp->IoStatus.Status : AnswerText(irp, ids);
    }
    default:
        return irp->IoStatus.Status;
    }
}

NTSTATUS DispatchPnp(DEVICE_OBJECT* device, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    // Starting from the IRP's own status means that minor codes this routine does not handle
    // complete with the status they arrived with.
    NTSTATUS status = irp->IoStatus.Status;
    switch (stack->MinorFunction) {
    // State changes and the capability and resource queries need no work from a root bus and
    // simply succeed; Information is left as it arrived.
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_CAPABILITIES:
    case IRP_MN_QUERY_RESOURCES:
    case IRP_MN_QUERY_RESOURCE_REQUIREMENTS:
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        // Only the target relation is answered; other relation types keep their status and
        // Information.
        if (stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation) {
            auto* relations = static_cast<DEVICE_RELATIONS*>(
                ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), kAnswerTag));
            if (relations == nullptr) {
                status = STATUS_INSUFFICIENT_RESOURCES;
                break;
            }
            relations->Count = 1;
            relations->Objects[0] = device;
            // The list entry holds its own reference on the PDO.
            ObReferenceObject(device);
            irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
            status = STATUS_SUCCESS;
        }
        break;
    case IRP_MN_QUERY_ID:
        status = AnswerId(device, irp, stack->Parameters.QueryId.IdType);
        break;
    case IRP_MN_QUERY_DEVICE_TEXT:
        // Only descriptions are answered, and only when Information is still zero, so text that is
        // already there is not replaced.
        if (stack->Parameters.QueryDeviceText.DeviceTextType == DeviceTextDescription &&
            irp->IoStatus.Information == 0) {
            std::u16string text = NodeValue(io::ExtensionOf(device)->instanceId, u"DeviceDesc");
            // Without a DeviceDesc value, the status stays as it came.
            if (!text.empty())
                status = AnswerText(irp, text);
        }
        break;
    default:
        break;
    }
    return Complete(irp, status);
}

NTSTATUS DispatchPower(DEVICE_OBJECT* device, IRP* irp) {
    // Lets the next power IRP start before this one completes; set-power and query-power succeed,
    // and other minor codes keep their status.
    PoStartNextPowerIrp(irp);
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    NTSTATUS status = minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER
                          ? STATUS_SUCCESS
                          : irp->IoStatus.Status;
    return Complete(irp, status);
}

} // namespace

// Major functions not set here stay as the driver object had them; the registry path is unused.
NTSTATUS RootDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath) {
    driver->MajorFunction[IRP_MJ_CREATE] = Succeed;
    driver->MajorFunction[IRP_MJ_CLOSE] = Succeed;
    driver->MajorFunction[IRP_MJ_CLEANUP] = Succeed;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    return STATUS_SUCCESS;
}

} // namespace vsp::pnp
