#pragma once
// System threads and the object manager's handles and references.

#include "platform/kernel/dispatcher.h"

struct KTHREAD; // the model's thread object; starts with a DISPATCHER_HEADER
using PKTHREAD = KTHREAD*;
using PETHREAD = KTHREAD*;
using PKSTART_ROUTINE = void (*)(PVOID context);

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

constexpr ULONG OBJ_INHERIT = 0x00000002;
constexpr ULONG OBJ_PERMANENT = 0x00000010;
constexpr ULONG OBJ_EXCLUSIVE = 0x00000020;
constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
constexpr ULONG OBJ_OPENIF = 0x00000080;
constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

inline void InitializeObjectAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name,
                                       ULONG flags, HANDLE root, PVOID securityDescriptor) {
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = root;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = securityDescriptor;
    attributes->SecurityQualityOfService = nullptr;
}

// Starts a system thread (a real thread at PASSIVE_LEVEL). The handle refers to the thread
// object, which is signalled when the thread ends.
NTSTATUS PsCreateSystemThread(HANDLE* threadHandle, ULONG desiredAccess,
                              OBJECT_ATTRIBUTES* attributes, HANDLE process, PVOID clientId,
                              PKSTART_ROUTINE startRoutine, PVOID context);
[[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);
PKTHREAD KeGetCurrentThread();
inline PETHREAD PsGetCurrentThread() { return KeGetCurrentThread(); }
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
KPRIORITY KeQueryPriorityThread(PKTHREAD thread);

// Object references and handles. Every object the model hands out by pointer and by handle
// (device, driver, file, thread, registry key, symbolic link) has a reference count; the
// object's type deletes it when the last reference goes.
using POBJECT_TYPE = struct OBJECT_TYPE*;
extern POBJECT_TYPE* IoFileObjectType;
extern POBJECT_TYPE* PsThreadType;
extern POBJECT_TYPE* ExEventObjectType;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                   POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                   PVOID* object, PVOID handleInformation);
NTSTATUS ObReferenceObjectByPointer(PVOID object, ACCESS_MASK desiredAccess,
                                    POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode);
NTSTATUS ObOpenObjectByPointer(PVOID object, ULONG handleAttributes, PVOID passedAccessState,
                               ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                               KPROCESSOR_MODE accessMode, HANDLE* handle);
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);
inline void ObfReferenceObject(PVOID object) { ObReferenceObject(object); }
inline void ObfDereferenceObject(PVOID object) { ObDereferenceObject(object); }
NTSTATUS ZwClose(HANDLE handle);
inline NTSTATUS NtClose(HANDLE handle) { return ZwClose(handle); }
