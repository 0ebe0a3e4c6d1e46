/*
 * Links stages into a singly linked chain and unlinks them, deleting only the stages the chain
 * owns.
 */
#include "driver/core/pipeline/filter_node.h"

#include "driver/core/core_memory.h"

void CFilterChain::PushFront(CFilterNode* stage) {
    stage->m_chain = this;
    stage->m_next = m_first;
    m_first = stage;
}

void CFilterChain::Clear() {
    CFilterNode* stage = m_first;
    m_first = nullptr;
    while (stage != nullptr) {
        // The next stage is read before this one may be deleted.
        CFilterNode* next = stage->m_next;
        stage->m_chain = nullptr;
        stage->m_next = nullptr;
        if (stage->m_ownership == StageOwnership::Chain)
            CoreDelete(stage);
        stage = next;
    }
}
