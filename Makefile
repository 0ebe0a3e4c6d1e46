# The two commands a newcomer needs: `make demo` and `make test`.
.PHONY: all demo test tsan bench build-asan build-tsan build-release clean fuzz

all: test

build-asan:
	cmake --preset asan
	cmake --build --preset asan

build-tsan:
	cmake --preset tsan
	cmake --build --preset tsan

build-release:
	cmake --preset release
	cmake --build --preset release

test: build-asan
	ctest --preset asan

# Every test again under ThreadSanitizer (its own tree, build/tsan): a data race fails the test.
tsan: build-tsan
	ctest --preset tsan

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
