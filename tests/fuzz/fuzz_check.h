#pragma once
// The fuzz targets' invariant check: a broken one aborts, which libFuzzer reports as a crash
// with the input that caused it.

#include <cstdio>
#include <cstdlib>

namespace vsp::fuzz {

inline void Check(bool condition, const char* target, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s fuzz invariant broken: %s\n", target, what);
        std::abort();
    }
}

} // namespace vsp::fuzz
