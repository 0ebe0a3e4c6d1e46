#pragma once
// Nodes of a sharded table (pool blocks, request records) that left it, kept by the thread
// that took them out for the entries it adds next: an entry then costs no allocation, and the
// spares need no lock, being the thread's own. A thread that takes out more than it adds lets
// the rest go.

#include <array>
#include <cstddef>
#include <utility>

namespace vsp {

template <typename Table, std::size_t capacity = 8> class SpareNodes {
public:
    using Node = typename Table::node_type;

    SpareNodes() = default;
    SpareNodes(const SpareNodes&) = delete;
    SpareNodes& operator=(const SpareNodes&) = delete;
    // Other thread-local objects end after this one as the thread exits, and may still free
    // (an adopted thread's object, say): they find the spares closed and let their nodes go.
    ~SpareNodes() {
        m_closed = true;
        m_count = 0;
    }

    // An empty node when none is spare.
    Node Take() {
        if (m_count == 0)
            return {};
        return std::move(m_nodes[--m_count]);
    }
    void Keep(Node node) {
        if (!m_closed && m_count < capacity)
            m_nodes[m_count++] = std::move(node);
    }

private:
    std::array<Node, capacity> m_nodes;
    std::size_t m_count = 0;
    bool m_closed = false;
};

} // namespace vsp
