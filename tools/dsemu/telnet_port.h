#pragma once
// The Telnet-framed TCP port: management commands as 02 <text> 0D, replies alike; bytes
// outside a frame are ignored. One connection at a time, the newest wins. Loop thread only;
// the port it listens on is published under the state lock.

#include "tools/dsemu/core.h"
#include "tools/dsemu/framing.h"
#include "tools/dsemu/tcp_link.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace dsemu {

class TelnetPort {
public:
    explicit TelnetPort(Core& core) : m_core(core) {}

    // Listens on the configured port, or on the one chosen at the first start.
    bool Open(std::string& error);
    void Close();

private:
    void OnAccept();
    void OnBytes(std::uint64_t linkId, std::span<const std::uint8_t> bytes);

    Core& m_core;
    Socket m_listener;
    std::unique_ptr<TcpLink> m_link;
    std::uint64_t m_linkId = 0;
    PrefixFrameDecoder m_decoder;
};

} // namespace dsemu
