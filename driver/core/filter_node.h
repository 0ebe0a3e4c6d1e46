#pragma once
// The stages of a port's pipeline: every stage is a CFilterNode that takes bytes, does its one
// job and passes bytes on to the next stage. A chain holds its stages in order; the stage
// pushed last is the first to see the data.

#include <cstdint>
#include <span>

class CFilterChain;

enum class StageOwnership {
    Chain,  // made with CoreNew; the chain deletes it when cleared
    Member, // a member of another object; the chain only detaches it
};

class CFilterNode {
public:
    explicit CFilterNode(StageOwnership ownership = StageOwnership::Chain)
        : m_ownership(ownership) {}
    virtual ~CFilterNode() = default;
    CFilterNode(const CFilterNode&) = delete;
    CFilterNode& operator=(const CFilterNode&) = delete;

    // Takes the bytes and returns how many were taken. The base passes them on and returns
    // the next stage's count (0 without a next stage or for no bytes). Only the receive
    // chain's count matters (a TCP transport keeps what was not taken).
    virtual std::uint32_t Write(std::span<const std::uint8_t> bytes) { return PassOn(bytes); }
    // Sends on whatever a stage still holds; the base passes the flush on.
    virtual void Flush() {
        if (m_next != nullptr)
            m_next->Flush();
    }

    CFilterNode* Next() const { return m_next; }
    CFilterChain* Chain() const { return m_chain; }

protected:
    std::uint32_t PassOn(std::span<const std::uint8_t> bytes) {
        if (m_next == nullptr || bytes.empty())
            return 0;
        return m_next->Write(bytes);
    }

private:
    friend class CFilterChain;
    StageOwnership m_ownership;
    CFilterChain* m_chain = nullptr; // null while detached
    CFilterNode* m_next = nullptr;   // null at the chain's end
};

class CFilterChain {
public:
    CFilterChain() = default;
    ~CFilterChain() { Clear(); }
    CFilterChain(const CFilterChain&) = delete;
    CFilterChain& operator=(const CFilterChain&) = delete;

    // Puts the stage before the current first one.
    void PushFront(CFilterNode* stage);
    // Deletes the stages the chain owns and detaches the others, from the head.
    void Clear();
    CFilterNode* First() const { return m_first; }
    bool Empty() const { return m_first == nullptr; }

private:
    CFilterNode* m_first = nullptr;
};
