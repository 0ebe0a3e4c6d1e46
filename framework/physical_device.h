#pragma once
// CPnPPhysicalDevice: the physical device object that a bus driver written on the framework
// creates for each child it enumerates (CDriver::CreateDevice with a BUS_CHILD_INFO as the
// parameter). It answers the Plug and Play manager's questions about the child itself (it is
// not attached to any stack), borrows its capabilities from its parent's stack, and lives in a
// list that the bus driver owns, from construction to destruction.
//
// Every text query hands out a fresh pool copy, which the Plug and Play manager frees; the
// child's own texts never change. The handlers run at PASSIVE_LEVEL on the manager's thread.

#include "framework/pnp_device.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

// The bus of a child, as IRP_MN_QUERY_BUS_INFORMATION reports it (24 bytes).
struct PNP_BUS_INFORMATION {
    GUID BusTypeGuid;
    ULONG LegacyBusType; // INTERFACE_TYPE
    ULONG BusNumber;
};
static_assert(sizeof(PNP_BUS_INFORMATION) == 24);

// What the bus driver tells a new child (the construction block's parameter).
struct BUS_CHILD_INFO {
    KSPIN_LOCK* BusListLock;          // guards the bus list; the bus driver's
    LIST_ENTRY* BusListHead;          // the children, in creation order
    DEVICE_OBJECT* ParentDevice;      // a device of the bus driver's stack (capabilities)
    DEVICE_OBJECT* BusPhysicalDevice; // its bus relations are invalidated when a child goes
    PNP_BUS_INFORMATION* BusInformation;
    const WCHAR* Description; // each text may be NULL
    const WCHAR* Location;
    const WCHAR* DeviceId;
    const WCHAR* HardwareIds;
    const WCHAR* InstanceId;
    ULONG ClientValue; // kept with the child, not read by the framework
};

class CPnPPhysicalDevice : public CPnPDevice {
    RUXEN_DECLARE_DYNCREATE(CPnPPhysicalDevice)

public:
    static const DEVICE_INFO s_DeviceInfo;
    using BusListLink = RuxenListLink<CPnPPhysicalDevice>;

    // block: a DEVICE_CREATE_BLOCK whose parameter is a BUS_CHILD_INFO. Joins the bus list.
    explicit CPnPPhysicalDevice(void* block);
    // Leaves the bus list.
    ~CPnPPhysicalDevice() override;

    NTSTATUS OnPnPRemoveDevice(IRP* irp) override;
    NTSTATUS OnPnPQueryDeviceRelations(IRP* irp) override;
    NTSTATUS OnPnPQueryCapabilities(IRP* irp) override;
    NTSTATUS OnPnPQueryDeviceText(IRP* irp) override;
    NTSTATUS OnPnPQueryID(IRP* irp) override;
    NTSTATUS OnPnPOther(IRP* irp) override;

    BOOLEAN IsPresentOnBus() const { return m_presentOnBus; }
    void MarkMissingOnBus() { m_presentOnBus = FALSE; }
    // The bus driver left the child out of a bus-relations answer: its removal deletes it.
    void MarkReportedMissingOnBus() { m_reportedMissing = TRUE; }
    ULONG GetClientValue() const { return m_clientValue; }
    // The child of a bus-list entry.
    static CPnPPhysicalDevice* FromBusListEntry(LIST_ENTRY* entry) {
        return BusListLink::OwnerOf(entry);
    }

protected:
    // The parent stack's answer to a capabilities query, in caps.
    BOOLEAN GetParentCapabilities(DEVICE_CAPABILITIES* caps);

private:
    // A pool copy of the text with `extraNuls` more terminators, handed over as the request's
    // Information (NULL for an empty text); STATUS_INSUFFICIENT_RESOURCES without memory.
    NTSTATUS HandOverText(IRP* irp, const CUnicodeString& text, int extraNuls);

    BusListLink m_busListLinks{}; // under *m_busListLock
    KSPIN_LOCK* m_busListLock = nullptr;
    LIST_ENTRY* m_busListHead = nullptr;
    BOOLEAN m_reportedMissing = FALSE;
    BOOLEAN m_presentOnBus = TRUE;
    DEVICE_OBJECT* m_parentDevice = nullptr;
    DEVICE_OBJECT* m_busPhysicalDevice = nullptr;
    PNP_BUS_INFORMATION* m_busInformation = nullptr;
    ULONG m_clientValue = 0;
    CUnicodeString m_description;
    CUnicodeString m_location;
    CUnicodeString m_deviceId;
    CUnicodeString m_hardwareIds;
    CUnicodeString m_instanceId;
};

RUXEN_END_NAMESPACE
