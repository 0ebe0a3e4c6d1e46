#pragma once
// Names for the cases of a parameterised suite. ctest shows a case's name in every line, so it
// is short and says what the case is about: what the suite's printer (its PrintTo) says of the
// case, in letters, digits and underscores, never gtest's dump of the case's bytes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vsp::test {

// `text` with each run of other characters made one underscore, at most 40 characters, and the
// case's index at the end, so that two cases never share a name.
std::string ParamName(std::string_view text, std::size_t index);

// INSTANTIATE_TEST_SUITE_P(..., vsp::test::PrintedName()): each case named by its printer.
struct PrintedName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return ParamName(::testing::PrintToString(info.param), info.index);
    }
};

} // namespace vsp::test
