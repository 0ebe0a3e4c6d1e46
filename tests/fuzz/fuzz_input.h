#pragma once
// Reads a fuzz input field by field, for the targets that build a well-formed message from it:
// each read takes the next bytes, and an input that runs out reads zeros.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vsp::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t Dword() { return static_cast<std::uint32_t>(Word() | Word() << 16); }
    bool Flag() { return (Byte() & 1) != 0; }
    // One of `count` choices.
    std::size_t Choice(std::size_t count) { return count == 0 ? 0 : Byte() % count; }
    // A text of up to maxLength characters of `alphabet`; its length is read first.
    std::string Text(std::size_t maxLength, const std::string& alphabet) {
        std::size_t length = Byte() % (maxLength + 1);
        std::string text;
        for (std::size_t i = 0; i < length && m_at < m_size; ++i)
            text += alphabet[Choice(alphabet.size())];
        return text;
    }
    // The bytes not read yet.
    std::size_t Left() const { return m_size - m_at; }
    const std::uint8_t* Rest() const { return m_data + m_at; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace vsp::fuzz
