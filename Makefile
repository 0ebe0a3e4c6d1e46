# The two commands a newcomer needs: `make demo` and `make test`.
.PHONY: all demo test tsan bench build-asan build-release clean fuzz

all: test

build-asan:
	cmake --preset asan
	cmake --build --preset asan

build-release:
	cmake --preset release
	cmake --build --preset release

test: build-asan
	ctest --preset asan

# Every test again under ThreadSanitizer (its own tree, build/tsan): a data race fails the test.
# TSAN_SUITES="kernel_tests|tdi_tests|..." builds and runs only those test programs.
TSAN_SUITES ?=
tsan:
	cmake --preset tsan
	cmake --build --preset tsan $(if $(TSAN_SUITES),--target $(subst |, ,$(TSAN_SUITES)))
	ctest --preset tsan $(if $(TSAN_SUITES),-L '^($(TSAN_SUITES))$$')

demo: build-release
	./build/release/bin/vspbox demo

# The virtual port against a plain socket on loopback (bench/port_bench.cpp); not part of test.
bench: build-release
	./build/release/bin/port_bench

# The fuzz programs (clang, libFuzzer, sanitizers) in build/fuzz, each run for a bounded time.
fuzz:
	applet/common/fuzz/run_fuzzers.sh

clean:
	rm -rf build
