#pragma once
// The bodies of the settings fuzz targets. The libFuzzer programs call them for generated
// inputs; the regression test calls them for every input that once crashed or hung, so each
// such input stays fixed. Each returns 0 and aborts on a broken invariant.

#include <cstddef>
#include <cstdint>

namespace vsp::fuzz {

// A description file: load, evaluate every expression, extract every validator's range,
// exchange the settings through a medium and back.
int FuzzSdfLoader(const std::uint8_t* data, std::size_t size);
// One expression over a fixed set of settings: compile it, and when it loads as a status or
// validator, evaluate it for several values and extract its range.
int FuzzExpression(const std::uint8_t* data, std::size_t size);
// The text-to-value conversions: the first byte chooses the type word (low four bits the code,
// then CFG_IPADDR, CFG_NETORDER, CFG_EXPONENT and CFG_HEX), the rest is the text;
// a parsed value must print to a text that parses back to the same value.
int FuzzValueText(const std::uint8_t* data, std::size_t size);
// An INI file read by the INI exchange into described and hand-written settings.
int FuzzIniReader(const std::uint8_t* data, std::size_t size);

} // namespace vsp::fuzz
