#pragma once
// Bookkeeping the I/O manager keeps beside the platform structures, shared by the io_*.cpp
// files. Driver code never sees any of it.
//
// Memory: a device object, its DEVOBJ_EXTENSION and its device extension are one pool block
// (tag "Devi"); a driver object, its DRIVER_EXTENSION and its DriverRecord one block ("Driv");
// a file object and its FileRecord one block ("File"). The records are C++ objects built in
// place and destroyed before the block is freed.

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/io.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/pool.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The model's part of a device object. Fields marked "database lock" change only under
// IoManager::DatabaseLock(); the others are set once when the device is created.
struct DEVOBJ_EXTENSION {
    DEVICE_OBJECT* deviceObject = nullptr;
    std::u16string name; // empty for an unnamed device
    // The device this one is attached directly above (database lock).
    DEVICE_OBJECT* attachedTo = nullptr;
    // Set by IoDeleteDevice (database lock); opens and attachments are refused from then on.
    bool deletePending = false;
    // Set by the Plug and Play manager while the device's node is being removed (database lock).
    bool removePending = false;
    // Opens that passed the checks and whose create request has not come back yet (database
    // lock): a removal waits for them, so that no create reaches a device its driver let go.
    int opensUnderWay = 0;
    // Plug and Play: the instance ID of the node whose physical device object this is.
    std::u16string instanceId;
};

namespace vsp {

// The I/O manager's record of one IRP it built. All fields but `references` and `completed`
// are set before the IRP is sent and read by its final processing only; `references` and
// `completed` change under the lock of the record's shard (cancellers hold a reference while they
// cancel, so the IRP outlives their IoCancelIrp call).
struct IoManager::RequestRecord {
    void* userOutput = nullptr; // where buffered results are copied back
    ULONG outputLength = 0;
    bool copyBack = false;
    FILE_OBJECT* file = nullptr; // referenced while the request runs; file requests only
    std::thread::id thread;
    std::function<void(const IO_STATUS_BLOCK&)> onComplete;
    int references = 1;
    bool completed = false;
};

} // namespace vsp

namespace vsp::io {

constexpr ULONG kDeviceTag = MakePoolTag('D', 'e', 'v', 'i');
constexpr ULONG kDriverTag = MakePoolTag('D', 'r', 'i', 'v');
constexpr ULONG kFileTag = MakePoolTag('F', 'i', 'l', 'e');
constexpr ULONG kIrpTag = MakePoolTag('I', 'r', 'p', ' ');
constexpr ULONG kMdlTag = MakePoolTag('M', 'd', 'l', ' ');
constexpr ULONG kBufferTag = MakePoolTag('I', 'o', 'B', 'f');
constexpr ULONG kStringTag = MakePoolTag('S', 't', 'r', 'g');

// Object-manager types of the I/O manager's objects.
extern OBJECT_TYPE g_deviceObjectType;
extern OBJECT_TYPE g_driverObjectType;
// The file type is the object manager's (IoFileObjectType); the I/O manager gives it its close
// and delete routines when it starts.
void InstallFileObjectType();

// The model's part of a driver object.
struct DriverRecord {
    std::u16string name;        // "\Driver\<service>"
    std::u16string serviceName; // the DRIVER_EXTENSION's ServiceKeyName text
    // Device objects of the driver not yet freed, deleted ones included (database lock): a
    // deleted device still runs the driver's code for the requests of files open on it.
    int devicesAlive = 0;
    // The driver's code, when its unload left it to the object: closed after the last device.
    std::unique_ptr<DriverImage> image;
};

// The model's part of a file object.
struct FileRecord {
    std::u16string fileName; // what followed the device's name in the opened name
    bool created = false;    // the create request succeeded: a close request is owed
};

DEVOBJ_EXTENSION* ExtensionOf(DEVICE_OBJECT* device);
FileRecord* RecordOf(FILE_OBJECT* file);
DriverRecord* RecordOf(DRIVER_OBJECT* driver);

// The top of the device's stack, without a reference. Takes the database lock, unless nothing
// is attached above the device.
DEVICE_OBJECT* AttachedDevice(DEVICE_OBJECT* device);
// A device's AttachedDevice changes under the database lock only, through SetAttachedAbove;
// AttachedAbove reads it without the lock.
DEVICE_OBJECT* AttachedAbove(DEVICE_OBJECT* device);
void SetAttachedAbove(DEVICE_OBJECT* device, DEVICE_OBJECT* above);

// Sends `irp` to `device` with a completion routine that stops completion and signals the
// caller, waits for it at PASSIVE_LEVEL, and returns the IRP's final status. The IRP is the
// caller's again afterwards.
NTSTATUS CallDriverAndWait(DEVICE_OBJECT* device, IRP* irp);

// A UNICODE_STRING over a u16string the caller keeps alive.
UNICODE_STRING CountedString(const std::u16string& text);

// Final processing of an IRP whose completion reached its top location: requests the I/O
// manager built are copied back, reported and freed. Returns false for IRPs it did not build.
bool CompleteBuiltRequest(IRP* irp);
// Forgets an IRP's request record when its owner frees it.
void ForgetBuiltRequest(IRP* irp);

// The dispatch routine every new driver object starts with.
NTSTATUS InvalidDeviceRequest(DEVICE_OBJECT* device, IRP* irp);

} // namespace vsp::io
