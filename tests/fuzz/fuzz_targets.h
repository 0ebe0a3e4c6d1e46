#pragma once
// The bodies of the fuzz targets for the parsers of outside bytes: device-server replies,
// the port's receive stream, the registry's .reg text and the files a person hands in. Each
// calls the parser the system calls, checks what it can of the result (a value that parses
// prints back to a text that parses to the same value, every value in its range) and aborts
// on a broken invariant. The libFuzzer programs call them for generated inputs; the
// regression test calls them for every seed and every input that once failed.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vsp::fuzz {

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

// Registry .reg text as `reg import` and the boot's registry file take it: imported into a
// fresh registry; what imports exports to a text that imports to the same tree.
int FuzzRegistryText(const std::uint8_t* data, std::size_t size);

// A status "X" and routing "U" reply built field by field from the input, as a device server
// formats it: the panel's and the configurator's readers and the driver's MAC reading must
// give back every field.
int FuzzStatusFields(const std::uint8_t* data, std::size_t size);
// Any datagram as a reply: the "X" readers of discovery and the configurator, the "U" reader,
// the firmware version of a "V" reply, the sequence suffix, the driver's on-the-fly reply and
// MAC-to-IP readers. Nothing may crash, and what parses must be in range.
int FuzzDeviceReply(const std::uint8_t* data, std::size_t size);
// A management stream (the first byte picks UDP, in-band, Telnet or serial framing; the second
// where the stream is cut): the frame reader must give the same replies however the stream
// arrives, each no longer than a reply may be.
int FuzzReplyFrames(const std::uint8_t* data, std::size_t size);
// The in-band receive stage of a port: replies split off the stream and 0xFF escapes undone,
// the same data however the stream is cut; data escaped by the transmit stage come back whole.
int FuzzInbandStream(const std::uint8_t* data, std::size_t size);
// A reply text of a device-server exchange (the first four bytes a request's sequence): its
// status letter, its sequence suffix against the request it answers, its data into each kind
// of output, its masking when it answers the login, its status data and MAC.
int FuzzExchangeReply(const std::uint8_t* data, std::size_t size);
// The serial loader's answers to a firmware upload over XMODEM (the first byte picks the
// image): every frame is its block, a block goes again only when asked, and the upload ends as
// the answers say.
int FuzzXmodemLoader(const std::uint8_t* data, std::size_t size);
// The configurator's reading of "G" replies into its configuration record: a value stored
// prints as the setting's value and reads back to the same record.
int FuzzSctSettings(const std::uint8_t* data, std::size_t size);

// A port settings file (*.vsp): a file that loads saves to a file that loads to the same values.
int FuzzPortSettingsFile(const std::uint8_t* data, std::size_t size);
// The connection wizard's state file ("default.wiz").
int FuzzWizardState(const std::uint8_t* data, std::size_t size);
// A device server's configuration script (*.ds) over the settings of a description file.
int FuzzDsScript(const std::uint8_t* data, std::size_t size);
// A firmware image file: checked and split, or refused with a reason.
int FuzzFirmwareFile(const std::uint8_t* data, std::size_t size);
// The device-server address book as the registry holds it: subkeys "DS<n>" imported as .reg
// text, loaded, saved and loaded again to the same entries.
int FuzzAddressBook(const std::uint8_t* data, std::size_t size);

} // namespace vsp::fuzz
