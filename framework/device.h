#pragma once
// CDevice: the framework object that lives in the extension of each device object a framework
// driver creates. The driver routes every major function to CDriver::DispatchIrp (dispatch.cpp),
// which calls the hook of the request on this object. The default hooks pass a request to the
// device below when this one is attached to a stack, and complete it otherwise.

#include "framework/event_log.h"
#include "framework/runtime_class.h"
#include "framework/unicode_string.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CRequestQueue;

// The construction block of every device class, built by CDriver::CreateDevice.
struct DEVICE_CREATE_BLOCK {
    DEVICE_OBJECT* DeviceObject;      // made by IoCreateDevice; its extension holds the object
    UNICODE_STRING* DeviceName;       // or NULL
    UNICODE_STRING* SymbolicLinkName; // or NULL
    PVOID Parameter;                  // meaning set by the class
};

class CDevice : public CObject {
    RUXEN_DECLARE_DYNCREATE(CDevice)

public:
    using DEVICE_INFO = RUXEN_DEVICE_INFO;
    static const DEVICE_INFO s_DeviceInfo;

    enum PASS_IRP_DOWN_FLAGS {
        PASS_IRP_DOWN_SKIP = 0,     // hands the request over with this device's stack location
        PASS_IRP_DOWN_WAIT = 1,     // waits for the lower drivers; the request comes back
        PASS_IRP_DOWN_COMPLETE = 2, // hands it over; OnCompleteIrp sees its completion
    };

    // block: a DEVICE_CREATE_BLOCK. Copies the name and creates the link that the block names;
    // a failure there is left in m_status.
    explicit CDevice(void* block);
    // Deletes the link, detaches from the stack.
    ~CDevice() override;

    // Hooks, in this order after GetRuntimeClass.
    virtual NTSTATUS OnCompleteIrp(IRP* irp);
    // To the lower device. Without one, SKIP and COMPLETE complete the request with
    // STATUS_NO_SUCH_DEVICE; WAIT returns that status with the request still the caller's.
    virtual NTSTATUS PassIrpDown(IRP* irp, PASS_IRP_DOWN_FLAGS mode);
    // The queue that holds the request; a device with request queues overrides it.
    virtual CRequestQueue* FindRequestQueue(IRP* irp);
    virtual NTSTATUS OnMjCreate(IRP* irp);
    virtual NTSTATUS OnMjClose(IRP* irp);
    virtual NTSTATUS OnMjCleanup(IRP* irp);
    virtual NTSTATUS OnMjRead(IRP* irp);
    virtual NTSTATUS OnMjWrite(IRP* irp);
    virtual NTSTATUS OnMjDeviceControl(IRP* irp);
    virtual NTSTATUS OnMjInternalDeviceControl(IRP* irp);
    virtual NTSTATUS OnMjFlushBuffers(IRP* irp);
    virtual NTSTATUS OnMjShutDown(IRP* irp);
    // Every major function without a hook of its own.
    virtual NTSTATUS OnMjOther(IRP* irp);

    // Store the status (and the Information; the short form keeps it) and complete the request
    // without a priority boost. Return the status.
    static NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information);
    static NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status);
    // Completion routines: the first sets the KEVENT given as context and keeps the request; the
    // second hands the completion to the device's OnCompleteIrp.
    static NTSTATUS CompletionRoutineSetEvent(DEVICE_OBJECT* device, IRP* irp, void* event);
    static NTSTATUS CompletionRoutineCallOnCompleteIrp(DEVICE_OBJECT* device, IRP* irp,
                                                       void* object);
    // Sends the request (whose next stack location the caller has filled) to `target` and waits
    // for its completion without a time limit; returns its final status. The request is then the
    // caller's again. Below DISPATCH_LEVEL only.
    static NTSTATUS CallDriverAndWait(DEVICE_OBJECT* target, IRP* irp);

    // A link to the device's name. FALSE without a system call when the device has no name, a
    // link exists already or link is NULL (m_status then says which); else m_status holds the
    // system's answer.
    BOOLEAN CreateSymbolicLink(const WCHAR* link);
    BOOLEAN CreateSymbolicLink(UNICODE_STRING* link);
    // FALSE when no link exists; the link is forgotten whatever the system answers.
    BOOLEAN DeleteSymbolicLink();

    // Attaches above the top of the stack of the named device, or of `target`.
    BOOLEAN AttachAbove(const WCHAR* name);
    BOOLEAN AttachAbove(UNICODE_STRING* name);
    BOOLEAN AttachAbove(DEVICE_OBJECT* target);
    // The former lower device, or NULL when not attached.
    DEVICE_OBJECT* Detach();

    DEVICE_OBJECT* GetDeviceObject() const { return m_deviceObject; }
    DEVICE_OBJECT* GetLowerDeviceObject() const { return m_lowerDeviceObject; }
    BOOLEAN IsAttached() const { return m_lowerDeviceObject != nullptr; }
    LONG GetHandleCount() const { return __atomic_load_n(&m_handleCount, __ATOMIC_SEQ_CST); }
    UNICODE_STRING* GetDeviceName() { return &m_deviceName; }
    UNICODE_STRING* GetSymbolicLinkName() { return &m_symbolicLinkName; }

    // Event-log entries with this device object as the logging object (event_log.h).
    void LogEvent(NTSTATUS errorCode, PVOID dumpData, USHORT dumpSize, int stringCount, ...);
    void LogEvent(NTSTATUS errorCode, int stringCount, ...);
    void LogEvent(LOG_SEVERITY severity, PVOID dumpData, USHORT dumpSize, const WCHAR* format,
                  ...);
    void LogEvent(LOG_SEVERITY severity, const WCHAR* format, ...);

    // The framework object in a device object's extension.
    static CDevice* FromDeviceObject(DEVICE_OBJECT* deviceObject) {
        return static_cast<CDevice*>(static_cast<CObject*>(deviceObject->DeviceExtension));
    }

protected:
    // Passes the request down unchanged when attached (its status untouched); else completes it
    // with status (and information; the short form keeps the request's Information).
    NTSTATUS DefaultHandler(IRP* irp, NTSTATUS status, ULONG_PTR information);
    NTSTATUS DefaultHandler(IRP* irp, NTSTATUS status);

    void IncrementHandleCount() { InterlockedIncrement(&m_handleCount); }
    void DecrementHandleCount() { InterlockedDecrement(&m_handleCount); }

private:
    friend class CRequestQueue;

    CUnicodeString m_deviceName;       // empty when the device has none
    CUnicodeString m_symbolicLinkName; // empty when no link exists
    DEVICE_OBJECT* m_deviceObject;
    DEVICE_OBJECT* m_lowerDeviceObject = nullptr; // changed by attach and detach only
    volatile LONG m_handleCount = 0;              // open handles; interlocked
    // The request queues of this device, so that a cancel finds the queue that holds a request
    // when FindRequestQueue does not name it. Guarded by the I/O cancel spin lock.
    LIST_ENTRY m_requestQueues;
};

RUXEN_END_NAMESPACE
