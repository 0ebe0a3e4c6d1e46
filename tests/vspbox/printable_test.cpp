// Outside text on its way to the terminal: control characters and broken UTF-8 become escapes,
// everything else stays as it came.

#include "platform/win32/format_message.h"
#include "tools/vspbox/printable.h"

#include <gtest/gtest.h>

namespace vspbox {
namespace {

struct PrintableCase {
    std::string in;
    std::string out;
    LineBreaks lineBreaks = LineBreaks::Escape;
};

TEST(Printable, EscapesWhatCouldDriveATerminal) {
    for (const PrintableCase& c : {
             PrintableCase{"COM3 owner", "COM3 owner"},
             PrintableCase{"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
             PrintableCase{"C:\\Pkg\\setup.ini", "C:\\Pkg\\setup.ini"},
             PrintableCase{"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
             PrintableCase{"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
             PrintableCase{"a\nb\tc\r", "a\nb\tc\\x0D", LineBreaks::Keep},
             PrintableCase{std::string("nul\0end", 7), "nul\\x00end"},
             PrintableCase{"del\x7F", "del\\x7F"},
             // C1 controls (the one-character CSI among them) by their UTF-8 bytes.
             PrintableCase{"csi\xC2\x9B"
                           "31m",
                           "csi\\xC2\\x9B31m"},
             // Bytes that are not UTF-8: a lone continuation, a cut sequence, an overlong form.
             PrintableCase{"\x80x\xE2\x82", "\\x80x\\xE2\\x82"},
             PrintableCase{"\xC0\xAF", "\\xC0\\xAF"},
             PrintableCase{"\xED\xA0\x80", "\\xED\\xA0\\x80"},
         }) {
        EXPECT_EQ(Printable(c.in, c.lineBreaks), c.out) << c.in;
    }
    const std::uint8_t bytes[] = {'o', 'k', 0x1B, 0xFF};
    EXPECT_EQ(Printable(bytes), "ok\\x1B\\xFF");
}

TEST(Printable, Win32CodesComeWithTheirMeaning) {
    EXPECT_EQ(vsp::SystemErrorText(87), "The parameter is incorrect. (error 87)");
    EXPECT_EQ(vsp::SystemErrorText(2), "The system cannot find the file specified. (error 2)");
    EXPECT_EQ(vsp::SystemErrorText(0xDEAD), "Unknown error. (error 57005)");
}

} // namespace
} // namespace vspbox
