/*
 * Keeps a tree of named nodes rooted at "\", with each node's children keyed by upper-cased name,
 * so lookups ignore case while each entry keeps the name it was given. Each query takes m_lock
 * shared and each change takes it exclusively. Resolve does the walking for all of them: it splits
 * the name and walks the tree. At a link it restarts from the link's target with the unwalked rest
 * appended. At the first object it stops and hands back the rest of the name as the remainder.
 * Insert and RemoveEntry find the parent directory through ResolveParent and change only that
 * directory's children map.
 */
#include "platform/kernel/object_namespace.h"

#include "platform/kernel/rtl.h"
#include "platform/kernel/thread.h"

#include <mutex>

namespace vsp {

namespace {

// Links leading to links are followed this many times before the name counts as broken.
constexpr int kMaximumReparses = 32;

// Splits "\A\B" into {"A", "B"}; a name that does not start with a backslash, or has an
// empty component, is refused.
NTSTATUS SplitName(std::u16string_view name, std::vector<std::u16string_view>* components) {
    // An empty name, or one without a leading backslash, is refused before the output vector is
    // touched. "\" alone yields no components, which Resolve takes to mean the root.
    if (name.empty() || name[0] != u'\\')
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    components->clear();
    if (name.size() == 1)
        return STATUS_SUCCESS;
    // The loop runs while start <= size so that a trailing backslash is caught. For "\A\" start
    // reaches 3 == size, find gives npos, end becomes 3 == start, and the empty component is
    // refused.
    size_t start = 1;
    while (start <= name.size()) {
        size_t end = name.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = name.size();
        if (end == start)
            return STATUS_OBJECT_NAME_INVALID;
        components->push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return STATUS_SUCCESS;
}

// Rebuilds the components from index `from` on, each preceded by a backslash, so the result is
// empty or starts with one. For {"Device", "Tcp", "x"} and from 2 it gives "\x".
std::u16string JoinRest(const std::vector<std::u16string_view>& components, size_t from) {
    std::u16string rest;
    for (size_t i = from; i < components.size(); ++i) {
        rest += u'\\';
        rest += components[i];
    }
    return rest;
}

} // namespace

// The root is built here directly because Insert needs an existing parent. The fixed directories
// come next, then the two links, whose target only has to be a well-formed name.
ObjectNamespace::ObjectNamespace() : m_root(std::make_unique<Node>()) {
    m_root->entry.kind = EntryKind::Directory;
    m_root->entry.name = u"\\";
    for (std::u16string_view directory : {u"\\Device", u"\\Driver", u"\\??"})
        CreateDirectory(directory);
    CreateSymbolicLink(u"\\DosDevices", u"\\??");
    CreateSymbolicLink(u"\\GLOBAL??", u"\\??");
}

NTSTATUS ObjectNamespace::Resolve(std::u16string_view name, bool followLast,
                                  Resolved* resolved) const {
    // Holds the name being walked. A link replaces it with target plus the unwalked rest, and the
    // walk restarts at the root. The loop allows kMaximumReparses + 1 walks, so a cycle such as a
    // link to itself ends in STATUS_OBJECT_PATH_NOT_FOUND.
    std::u16string current(name);
    for (int reparse = 0; reparse <= kMaximumReparses; ++reparse) {
        std::vector<std::u16string_view> components;
        NTSTATUS status = SplitName(current, &components);
        if (!NT_SUCCESS(status))
            return status;
        Node* node = m_root.get();
        bool reparsed = false;
        for (size_t i = 0; i < components.size() && !reparsed; ++i) {
            // An object ends the walk even with components left. "\Device\Tcp\x" reaches Tcp at i
            // == 2 and returns "\x" as the remainder, so names below an object belong to that
            // object.
            if (node->entry.kind == EntryKind::Object) {
                resolved->node = node;
                resolved->remainder = JoinRest(components, i);
                return STATUS_SUCCESS;
            }
            // Only a miss on the final component is NAME_NOT_FOUND; a miss earlier means a
            // directory on the way is absent.
            bool last = i + 1 == components.size();
            auto child = node->children.find(ToUpper(components[i]));
            if (child == node->children.end())
                return last ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND;
            Node* next = child->second.get();
            if (next->entry.kind == EntryKind::SymbolicLink && (!last || followLast)) {
                current = next->entry.target + JoinRest(components, i + 1);
                // Ends the inner loop through its condition; the outer loop then splits and walks
                // the new name.
                reparsed = true;
                continue;
            }
            node = next;
        }
        // Every component was walked without meeting a link to follow. The node is the root, a
        // directory, an object named by the last component, or a link kept because followLast was
        // false.
        if (!reparsed) {
            resolved->node = node;
            resolved->remainder.clear();
            return STATUS_SUCCESS;
        }
    }
    return STATUS_OBJECT_PATH_NOT_FOUND;
}

NTSTATUS ObjectNamespace::ResolveAs(std::u16string_view name, bool followLast, EntryKind kind,
                                    Resolved* resolved) const {
    NTSTATUS status = Resolve(name, followLast, resolved);
    if (!NT_SUCCESS(status))
        return status;
    return resolved->node->entry.kind == kind ? STATUS_SUCCESS : STATUS_OBJECT_TYPE_MISMATCH;
}

NTSTATUS ObjectNamespace::ResolveParent(std::u16string_view name, Node** parent,
                                        std::u16string* finalComponent) const {
    std::vector<std::u16string_view> components;
    NTSTATUS status = SplitName(name, &components);
    if (!NT_SUCCESS(status))
        return status;
    if (components.empty())
        return STATUS_OBJECT_NAME_INVALID;
    *finalComponent = std::u16string(components.back());
    // The parent is the name minus the last component and its backslash. For "\Device\Tcp" that is
    // 11 - 3 - 1 = 7, giving "\Device". For "\Device" it is 7 - 6 - 1 = 0, giving the root.
    size_t parentLength = name.size() - components.back().size() - 1;
    Resolved resolved;
    status = Resolve(parentLength == 0 ? std::u16string_view(u"\\") : name.substr(0, parentLength),
                     true, &resolved);
    // To a caller creating or removing a name, a missing parent is a path problem, whichever
    // component of the parent was absent.
    if (status == STATUS_OBJECT_NAME_NOT_FOUND)
        return STATUS_OBJECT_PATH_NOT_FOUND;
    if (!NT_SUCCESS(status))
        return status;
    // A parent that resolved to an object, with or without a remainder, cannot hold children and
    // counts as a missing path.
    if (resolved.node->entry.kind != EntryKind::Directory || !resolved.remainder.empty())
        return STATUS_OBJECT_PATH_NOT_FOUND;
    *parent = resolved.node;
    return STATUS_SUCCESS;
}

NTSTATUS ObjectNamespace::Insert(std::u16string_view name, std::unique_ptr<Node> node) {
    // Exclusive, so the parent found cannot change between the collision check and the emplace.
    std::unique_lock guard(m_lock);
    Node* parent = nullptr;
    std::u16string finalComponent;
    NTSTATUS status = ResolveParent(name, &parent, &finalComponent);
    if (!NT_SUCCESS(status))
        return status;
    std::u16string key = ToUpper(finalComponent);
    if (parent->children.count(key) != 0)
        return STATUS_OBJECT_NAME_COLLISION;
    // The name keeps its given case for List, while the map key is the upper-cased form.
    node->entry.name = finalComponent;
    parent->children.emplace(std::move(key), std::move(node));
    return STATUS_SUCCESS;
}

NTSTATUS ObjectNamespace::InsertObject(std::u16string_view name, PVOID object) {
    auto node = std::make_unique<Node>();
    node->entry.kind = EntryKind::Object;
    node->object = object;
    return Insert(name, std::move(node));
}

NTSTATUS ObjectNamespace::CreateDirectory(std::u16string_view name) {
    auto node = std::make_unique<Node>();
    node->entry.kind = EntryKind::Directory;
    return Insert(name, std::move(node));
}

NTSTATUS ObjectNamespace::CreateSymbolicLink(std::u16string_view link, std::u16string_view target) {
    // The target is only checked for syntax. It need not exist, and it is resolved afresh on each
    // lookup through the link.
    std::vector<std::u16string_view> components;
    NTSTATUS status = SplitName(target, &components);
    if (!NT_SUCCESS(status))
        return status;
    auto node = std::make_unique<Node>();
    node->entry.kind = EntryKind::SymbolicLink;
    node->entry.target = std::u16string(target);
    return Insert(link, std::move(node));
}

NTSTATUS ObjectNamespace::RemoveEntry(std::u16string_view name, EntryKind kind) {
    std::unique_lock guard(m_lock);
    Node* parent = nullptr;
    std::u16string finalComponent;
    NTSTATUS status = ResolveParent(name, &parent, &finalComponent);
    // A missing parent means the name itself does not exist, so removals report NAME_NOT_FOUND for
    // both cases.
    if (status == STATUS_OBJECT_PATH_NOT_FOUND)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    if (!NT_SUCCESS(status))
        return status;
    auto child = parent->children.find(ToUpper(finalComponent));
    if (child == parent->children.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    if (child->second->entry.kind != kind)
        return STATUS_OBJECT_TYPE_MISMATCH;
    // Destroying the node does not touch the named object: the namespace holds no reference on it.
    parent->children.erase(child);
    return STATUS_SUCCESS;
}

NTSTATUS ObjectNamespace::RemoveObject(std::u16string_view name) {
    return RemoveEntry(name, EntryKind::Object);
}

NTSTATUS ObjectNamespace::DeleteSymbolicLink(std::u16string_view link) {
    return RemoveEntry(link, EntryKind::SymbolicLink);
}

NTSTATUS ObjectNamespace::QuerySymbolicLink(std::u16string_view link,
                                            std::u16string* target) const {
    std::shared_lock guard(m_lock);
    Resolved resolved;
    NTSTATUS status = ResolveAs(link, false, EntryKind::SymbolicLink, &resolved);
    if (!NT_SUCCESS(status))
        return status;
    *target = resolved.node->entry.target;
    return STATUS_SUCCESS;
}

NTSTATUS ObjectNamespace::Lookup(std::u16string_view name, Found* found, bool reference) const {
    std::shared_lock guard(m_lock);
    Resolved resolved;
    NTSTATUS status = ResolveAs(name, true, EntryKind::Object, &resolved);
    if (!NT_SUCCESS(status))
        return status;
    found->object = resolved.node->object;
    found->remainder = std::move(resolved.remainder);
    // The reference is taken while the shared lock is held, before any remover can get the
    // exclusive lock.
    if (reference)
        ObReferenceObject(found->object);
    return STATUS_SUCCESS;
}

NTSTATUS ObjectNamespace::List(std::u16string_view directory, std::vector<Entry>* entries) const {
    std::shared_lock guard(m_lock);
    Resolved resolved;
    NTSTATUS status = ResolveAs(directory, true, EntryKind::Directory, &resolved);
    if (!NT_SUCCESS(status))
        return status;
    entries->clear();
    // The map is ordered by upper-cased key, so entries come out sorted without regard to case.
    for (const auto& [key, child] : resolved.node->children)
        entries->push_back(child->entry);
    return STATUS_SUCCESS;
}

} // namespace vsp
