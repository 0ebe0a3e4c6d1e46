#pragma once
// The object namespace: directories (\Device, \Driver, \??), named objects and symbolic
// links. \DosDevices and \GLOBAL?? are links to \??; lookups follow links; a name that exists
// already is a collision. Names compare without regard to case and keep the case they were
// given for listings.
//
// The namespace does not hold references on the objects it names: whoever inserts a name
// removes it before the object goes (IoDeleteDevice does so for devices). A lookup can take a
// reference while the namespace lock still guarantees the object is alive.

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vsp {

class ObjectNamespace {
public:
    enum class EntryKind { Directory, Object, SymbolicLink };

    struct Entry {
        std::u16string name; // as given
        EntryKind kind = EntryKind::Object;
        std::u16string target; // symbolic links: the name the link stands for
    };

    // What a lookup found: an object, and the part of the name after it (empty, or starting
    // with a backslash, e.g. the file name on a device).
    struct Found {
        PVOID object = nullptr;
        std::u16string remainder;
    };

    ObjectNamespace();
    ObjectNamespace(const ObjectNamespace&) = delete;
    ObjectNamespace& operator=(const ObjectNamespace&) = delete;

    // Names `object` (e.g. "\Device\Tcp"); links on the way to the parent are followed.
    // STATUS_OBJECT_NAME_COLLISION when the name exists, STATUS_OBJECT_PATH_NOT_FOUND when the
    // parent directory does not.
    NTSTATUS InsertObject(std::u16string_view name, PVOID object);
    // Removes the name of an object; STATUS_OBJECT_NAME_NOT_FOUND when there is no such name,
    // STATUS_OBJECT_TYPE_MISMATCH when it names something else.
    NTSTATUS RemoveObject(std::u16string_view name);
    NTSTATUS CreateDirectory(std::u16string_view name);
    NTSTATUS CreateSymbolicLink(std::u16string_view link, std::u16string_view target);
    // Deletes the link itself (the final component is not followed); errors as RemoveObject.
    NTSTATUS DeleteSymbolicLink(std::u16string_view link);
    NTSTATUS QuerySymbolicLink(std::u16string_view link, std::u16string* target) const;

    // Finds the object a name leads to, following every link. With `reference` set the object
    // gets a reference (ObReferenceObject) before the namespace lock is let go.
    NTSTATUS Lookup(std::u16string_view name, Found* found, bool reference) const;
    // The entries of a directory (links on the way are followed), sorted by name.
    NTSTATUS List(std::u16string_view directory, std::vector<Entry>* entries) const;

private:
    struct Node {
        Entry entry;
        PVOID object = nullptr;
        std::map<std::u16string, std::unique_ptr<Node>> children; // key: upper-case name
    };
    struct Resolved {
        Node* node = nullptr;
        std::u16string remainder;
    };

    // Walks `name`; links are followed except in the final component when `followLast` is
    // false. Stops at the first object and returns the rest of the name with it.
    NTSTATUS Resolve(std::u16string_view name, bool followLast, Resolved* resolved) const;
    // Resolve, then STATUS_OBJECT_TYPE_MISMATCH unless the entry found is of `kind`.
    NTSTATUS ResolveAs(std::u16string_view name, bool followLast, EntryKind kind,
                       Resolved* resolved) const;
    // Finds the directory that is to hold the final component of `name`.
    NTSTATUS ResolveParent(std::u16string_view name, Node** parent,
                           std::u16string* finalComponent) const;
    NTSTATUS Insert(std::u16string_view name, std::unique_ptr<Node> node);
    NTSTATUS RemoveEntry(std::u16string_view name, EntryKind kind);

    // Guards the whole tree. Writers: whoever creates or deletes names (driver code at
    // PASSIVE_LEVEL, the I/O manager); readers: every open and lookup.
    mutable std::shared_mutex m_lock;
    std::unique_ptr<Node> m_root;
};

} // namespace vsp
