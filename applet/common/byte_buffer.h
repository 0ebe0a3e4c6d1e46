#pragma once
// CByteBuffer: the owned value of a binary setting. Whoever holds one (a settings object, a value
// object, an exchange's local) owns its bytes; copies are deep, so a block is never shared.

#include "platform/win32/types.h"

#include <memory>

class CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const void* source, DWORD count) { Assign(source, count); }
    CByteBuffer(const CByteBuffer& other) { Assign(other.Data(), other.Length()); }
    CByteBuffer& operator=(const CByteBuffer& other);
    CByteBuffer(CByteBuffer&& other) noexcept;
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;
    ~CByteBuffer() = default;

    // Replaces the bytes by a copy of count bytes at source; a null source or a count of 0
    // leaves the buffer empty. FALSE, with the buffer unchanged, when no block can be had.
    BOOL Assign(const void* source, DWORD count);
    void Empty();

    // The block, or null when the buffer is empty.
    const BYTE* Data() const { return m_data.get(); }
    BYTE* Data() { return m_data.get(); }
    DWORD Length() const { return m_length; }
    BOOL IsEmpty() const { return m_length == 0; }

    friend bool operator==(const CByteBuffer& left, const CByteBuffer& right);

private:
    std::unique_ptr<BYTE[]> m_data;
    DWORD m_length = 0;
};
