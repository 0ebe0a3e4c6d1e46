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
    // The rest of a received block that the stages below did not take and that will not come
    // again (a datagram's rest): a stage that reads the stream goes through it to keep its own
    // state right and passes no data on. Returns the number of data bytes it held, which were
    // lost. The base passes the call on; at the chain's end every byte is a data byte.
    virtual std::uint32_t Discard(std::span<const std::uint8_t> bytes) {
        if (m_next == nullptr)
            return static_cast<std::uint32_t>(bytes.size());
        return m_next->Discard(bytes);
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
