# The two commands a newcomer needs: `make demo` and `make test`.
.PHONY: all demo test tsan bench build-asan build-release build-programs clean fuzz

all: test

# WERROR=ON turns every compiler warning into an error (CI builds so).
WERROR ?= OFF
# Most tests wait on sockets and timers rather than compute: twice as many at once as the
# machine has cores keeps them busy without starving the ones that measure time.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))

build-asan:
	cmake --preset asan -DVSP_WERROR=$(WERROR)
	cmake --build --preset asan

# Every release target: the programs, the test programs and the benchmarks.
build-release:
	cmake --preset release -DVSP_WERROR=$(WERROR)
	cmake --build --preset release

# The programs a user runs (vspbox, dsemu, pellport) and the libraries they load, optimised.
build-programs:
	cmake --preset release -DVSP_WERROR=$(WERROR)
	cmake --build --preset release --target programs

# Each source of a unity batch also compiles on its own (a syntax-only pass, a few minutes).
test: build-asan
	cmake -DBUILD_DIR=build/asan -P cmake/check_sources_alone.cmake
	ctest --preset asan -j $(TEST_JOBS)

# Every test again under ThreadSanitizer (its own tree, build/tsan): a data race fails the test.
# TSAN_SUITES="kernel_tests|tdi_tests|..." builds and runs only those test programs.
TSAN_SUITES ?=
tsan:
	cmake --preset tsan
	cmake --build --preset tsan $(if $(TSAN_SUITES),--target $(subst |, ,$(TSAN_SUITES)))
	ctest --preset tsan -j $(TEST_JOBS) $(if $(TSAN_SUITES),-L '^($(TSAN_SUITES))$$')

demo: build-programs
	./build/release/bin/vspbox demo

# The virtual port against a plain socket on loopback (bench/port_bench.cpp); not part of test.
bench:
	cmake --preset release -DVSP_WERROR=$(WERROR)
	cmake --build --preset release --target port_bench
	./build/release/bin/port_bench

# Every fuzz program (clang, libFuzzer, sanitizers) in build/fuzz, each run for FUZZ_SECONDS
# seconds from its seeds and earlier findings (tests/fuzz/run_fuzzers.sh).
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run_fuzzers.sh

clean:
	rm -rf build
