#pragma once
// UTF-16 to ANSI (the Windows-1252 code page) as the kernel's conversion does it: characters
// without an ANSI form become '?'.

#include <string>
#include <string_view>

std::string UnicodeToAnsi(std::u16string_view text);
