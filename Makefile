# The two commands a newcomer needs: `make demo` and `make test`.
.PHONY: all demo test bench build-asan build-release clean fuzz

all: test

build-asan:
	cmake --preset asan
	cmake --build --preset asan

build-release:
	cmake --preset release
	cmake --build --preset release

test: build-asan
	ctest --preset asan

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
