# The two commands a newcomer needs: `make demo` and `make test`.
.PHONY: all demo test build-asan build-release clean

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

clean:
	rm -rf build
