#include "applet/ds/ds_framing.h"

#include <cstring>

namespace {

constexpr char kStart = 0x02;
constexpr char kEnd = 0x0D;
constexpr char kEscape = static_cast<char>(0xFF);

} // namespace

std::string FrameRequest(DSFraming framing, const BYTE* text, int length) {
    std::string frame;
    if (framing == DSFraming::Inband)
        frame += kEscape;
    if (framing != DSFraming::Udp)
        frame += kStart;
    frame.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    if (framing != DSFraming::Udp)
        frame += kEnd;
    return frame;
}

BOOL IsFrameSafe(LPCSTR text, LPCSTR extra) {
    for (const char* cursor = text; *cursor != '\0'; ++cursor) {
        if (*cursor == kEnd || *cursor == kStart || *cursor == kEscape || *cursor == '|')
            return FALSE;
        if (extra != nullptr && std::strchr(extra, *cursor) != nullptr)
            return FALSE;
    }
    return TRUE;
}

void CDSFrameReader::Append(const BYTE* bytes, int length) {
    m_buffer.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

BOOL CDSFrameReader::Next(CString* text) {
    for (;;) {
        std::size_t start = std::string::npos;
        std::size_t used = 0; // bytes before `start` that are consumed whatever happens
        if (m_framing == DSFraming::Inband) {
            // Serial data surround the replies: skip it, with its doubled FF bytes.
            std::size_t index = 0;
            while (index < m_buffer.size()) {
                if (m_buffer[index] != kEscape) {
                    ++index;
                    continue;
                }
                if (index + 1 >= m_buffer.size())
                    break; // FF at the end: wait for the byte after it
                if (m_buffer[index + 1] == kStart) {
                    start = index + 2;
                    break;
                }
                index += 2; // FF FF is a data byte; FF before anything else is dropped
            }
            used = start != std::string::npos ? start - 2 : index;
        } else {
            std::size_t found = m_buffer.find(kStart);
            start = found != std::string::npos ? found + 1 : std::string::npos;
            used = found != std::string::npos ? found : m_buffer.size();
        }
        m_buffer.erase(0, used);
        if (start == std::string::npos)
            return FALSE;
        start -= used;
        std::size_t end = m_buffer.find(kEnd, start);
        if (end == std::string::npos) {
            if (m_buffer.size() - start > kMaxReplyText) {
                // No end in sight: not a reply; look for the next start.
                m_buffer.erase(0, start);
                continue;
            }
            return FALSE;
        }
        std::string reply = m_buffer.substr(start, end - start);
        m_buffer.erase(0, end + 1);
        if (reply.empty() || reply.size() > static_cast<std::size_t>(kMaxReplyText))
            continue;
        *text = CString(std::string_view(reply));
        return TRUE;
    }
}
