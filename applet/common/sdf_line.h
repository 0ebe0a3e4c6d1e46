#pragma once
// One line of a settings description file ("*.sdf") turned into an item.
//
// A line is a sequence of pairs key=value, each ended by ";" or the end of the line. The key is
// every character before "=" (exactly: blanks count, case counts); blanks after "=" are
// skipped; the value runs to the next ";". A trailing fragment without "=" is ignored, a later
// pair wins over an earlier one with the same key, and unknown keys are ignored.
//
//   T       type name: CHAR BYTE SHORT WORD LONG INT DWORD STRING BINARY GROUP (required)
//   I       the setting's name (required unless GROUP)
//   D       description;  S  status expression;  V  validator expression
//   F       markers ("*": not in INI exchanges)
//   E       grid indentation (atol);  X  initial value (a text that does not parse is ignored)
//   C       editor NULL|STATIC|EDIT|IPCTRL|ETHERNETCTRL, then optionally "/SPIN" (any case) and
//           "/" seconds "/" increment ... acceleration steps; "/SPIN" alone is the step {0, 1}
//   MAXLEN  editor text limit (only with C)
//   O       choices: name "/" value "/" name "/" value ...
//   M       method dialog: CHARDLG NBITMASK HEXDLG
// A GROUP line reads only T, I, D, S, V and F.

#include "applet/common/config_item.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

// The pairs of a line, the last value of each key.
std::map<std::string, std::string> SplitDescriptionLine(std::string_view line);

// The item a line describes, or null when the line is rejected (no or unknown type, no name,
// unknown editor or method, a spin increment of 0, a choice value that does not parse).
// Expressions are only stored here; compiling them is the description's business.
std::unique_ptr<CConfigItem> ParseDescriptionLine(std::string_view line);
