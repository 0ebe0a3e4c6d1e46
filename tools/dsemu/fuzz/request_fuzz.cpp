// libFuzzer target for everything that reads outside bytes without a socket: the request
// parser and the device behind it, the in-band and prefix frame decoders, and the XMODEM
// receiver. The first byte picks the channel a request seems to come from.

#include "tools/dsemu/device.h"
#include "tools/dsemu/framing.h"
#include "tools/dsemu/request.h"
#include "tools/dsemu/xmodem.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

dsemu::Device MakeDevice() {
    dsemu::DeviceSetup setup;
    setup.mac = {0, 1, 2, 3, 4, 5};
    setup.firmware = "V3.51b";
    setup.identification = "EMU-1";
    setup.settings = dsemu::BuiltInSettings();
    setup.settings[dsemu::setting::kPassword] = "secret";
    return dsemu::Device(std::move(setup));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    static constexpr dsemu::Channel kChannels[] = {dsemu::Channel::Command, dsemu::Channel::DataUdp,
                                                   dsemu::Channel::DataTcp, dsemu::Channel::Telnet,
                                                   dsemu::Channel::Serial};
    dsemu::Origin origin{kChannels[data[0] % 5], dsemu::Endpoint{0x7F000001, 40000}};

    dsemu::ParseRequest(bytes);

    // A session of several requests: the input split at CR bytes, each handled in turn.
    dsemu::Device device = MakeDevice();
    if (data[0] & 0x80)
        device.EnterProgrammingMode();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == 0x0D) {
            device.Handle(bytes.subspan(start, i - start), origin);
            start = i + 1;
        }
    }
    device.SetPin(data[0] % 8, data[0] & 1);
    device.Restart();

    dsemu::InbandDecoder inband;
    for (const dsemu::Bytes& command : inband.Feed(bytes).commands)
        device.Handle(command, origin);
    dsemu::PrefixFrameDecoder framed;
    framed.Feed(bytes);

    dsemu::XmodemReceiver receiver(4096);
    receiver.Feed(bytes);
    receiver.AbandonFrame();
    return 0;
}
