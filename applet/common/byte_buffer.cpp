/*
 * Implements copying, moving, filling and comparing for a buffer that owns one heap block and its
 * length. Copies go through Assign, which allocates the new block before it releases the old one.
 */
#include "applet/common/byte_buffer.h"

#include <cstring>
#include <new>
#include <utility>

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other) {
    if (this != &other)
        Assign(other.Data(), other.Length());
    return *this;
}

// The moved-from buffer is left empty: its pointer is null after the unique_ptr move, and its
// length is set to 0.
CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
    : m_data(std::move(other.m_data)), m_length(std::exchange(other.m_length, 0)) {}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept {
    m_data = std::move(other.m_data);
    m_length = std::exchange(other.m_length, 0);
    return *this;
}

BOOL CByteBuffer::Assign(const void* source, DWORD count) {
    if (source == nullptr || count == 0) {
        Empty();
        return TRUE;
    }
    // The nothrow allocation turns a failure into a FALSE return, and the old block and length
    // stay as they were.
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[count]);
    if (!block)
        return FALSE;
    std::memcpy(block.get(), source, count);
    m_data = std::move(block);
    m_length = count;
    return TRUE;
}

void CByteBuffer::Empty() {
    m_data.reset();
    m_length = 0;
}

bool operator==(const CByteBuffer& left, const CByteBuffer& right) {
    // A length of 0 skips memcmp, because Data() is null for an empty buffer.
    return left.m_length == right.m_length &&
           (left.m_length == 0 || std::memcmp(left.Data(), right.Data(), left.m_length) == 0);
}
