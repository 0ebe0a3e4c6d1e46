/*
 * Intrusive, circular, doubly linked lists with a head, plus CONTAINING_RECORD to get from an
 * embedded entry back to its record, and the enums and constants of modes, object kinds, IRQLs,
 * priority increments and access masks. An empty head points at itself both ways. Each linked
 * entry's Flink and Blink name its neighbours, and the head is one of the ring's nodes.
 */
#pragma once
// Types of the kernel model: lists, processor modes, object kinds, IRQLs and access rights.

#include "platform/base/types.h"

// Doubly linked list with a head, as the kernel's LIST_ENTRY.
struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

// Subtracts the field's offset from the entry's address: for a field at offset 16, an entry
// pointer p gives the record at p - 16.
#define CONTAINING_RECORD(address, type, field)                                                   \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

inline void InitializeListHead(LIST_ENTRY* head) { head->Flink = head->Blink = head; }
inline BOOLEAN IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }
// Joins the entry's neighbours to each other and leaves the entry's own links as they were. It
// returns TRUE when next and previous are the same node, which is the head alone once the list is
// empty.
inline BOOLEAN RemoveEntryList(LIST_ENTRY* entry) {
    LIST_ENTRY* next = entry->Flink;
    LIST_ENTRY* previous = entry->Blink;
    previous->Flink = next;
    next->Blink = previous;
    return next == previous;
}
// Precondition: the list is not empty. On an empty list Flink is the head itself, and that is what
// would be unlinked and returned.
inline LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head) {
    LIST_ENTRY* entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}
inline LIST_ENTRY* RemoveTailList(LIST_ENTRY* head) {
    LIST_ENTRY* entry = head->Blink;
    RemoveEntryList(entry);
    return entry;
}
// Links the entry between the last entry and the head. On an empty list last is the head, so both
// of the head's links end up at the entry.
inline void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry) {
    LIST_ENTRY* last = head->Blink;
    entry->Flink = head;
    entry->Blink = last;
    last->Flink = entry;
    head->Blink = entry;
}
// The mirror of InsertTailList: the entry goes between the head and the first entry.
inline void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry) {
    LIST_ENTRY* first = head->Flink;
    entry->Flink = first;
    entry->Blink = head;
    first->Blink = entry;
    head->Flink = entry;
}

// Processor modes, wait reasons and object kinds the callers name.
enum KPROCESSOR_MODE : CCHAR { KernelMode = 0, UserMode = 1 };
enum KWAIT_REASON { Executive = 0, UserRequest = 6 };
enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum TIMER_TYPE { NotificationTimer = 0, SynchronizationTimer = 1 };
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolMustSucceed = 2 };
enum WAIT_TYPE { WaitAll = 0, WaitAny = 1 };

// IRQLs the model distinguishes.
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

constexpr KPRIORITY IO_NO_INCREMENT = 0;
constexpr KPRIORITY IO_SERIAL_INCREMENT = 2;
constexpr KPRIORITY EVENT_INCREMENT = 1;

// Access rights.
constexpr ACCESS_MASK DELETE = 0x00010000;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
constexpr ACCESS_MASK GENERIC_EXECUTE = 0x20000000;
constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;
constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
constexpr ACCESS_MASK FILE_ALL_ACCESS = 0x001F01FF;
constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr ACCESS_MASK KEY_NOTIFY = 0x0010;
// The combined masks are unions of bits. KEY_READ's low bits are KEY_QUERY_VALUE,
// KEY_ENUMERATE_SUB_KEYS and KEY_NOTIFY (0x1 | 0x8 | 0x10 = 0x19), and KEY_WRITE's are
// KEY_SET_VALUE and KEY_CREATE_SUB_KEY (0x2 | 0x4 = 0x6).
constexpr ACCESS_MASK KEY_READ = 0x00020019;
constexpr ACCESS_MASK KEY_WRITE = 0x00020006;
constexpr ACCESS_MASK KEY_ALL_ACCESS = 0x000F003F;
constexpr ACCESS_MASK KEY_CREATE_LINK = 0x0020;
constexpr ACCESS_MASK KEY_EXECUTE = KEY_READ;
constexpr ACCESS_MASK MAXIMUM_ALLOWED = 0x02000000;
