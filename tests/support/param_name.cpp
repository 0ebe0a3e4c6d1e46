/*
 * Turns a case's printed text into a test name of letters, digits and single underscores, keeping
 * at most 40 characters from the text, then appending the case index.
 */
#include "tests/support/param_name.h"

#include <cctype>

namespace vsp::test {

namespace {

constexpr std::size_t kLongestText = 40;

} // namespace

std::string ParamName(std::string_view text, std::size_t index) {
    std::string name;
    for (char character : text) {
        if (name.size() >= kLongestText)
            break;
        if (std::isalnum(static_cast<unsigned char>(character)))
            name += character;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    // E.g. "a, b" at index 3 builds "a_b" and returns "a_b_3"; empty text returns just "3".
    if (!name.empty() && name.back() != '_')
        name += '_';
    return name + std::to_string(index);
}

} // namespace vsp::test
