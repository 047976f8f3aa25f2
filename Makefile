# gleanor: the two commands a user needs are `make demo` and `make test`.
JOBS ?= 2
BUILD ?= build

.PHONY: all demo test asan deps clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

deps:
	scripts/install-deps build test

# Release build, then a real search over the example file lists.
demo:
	scripts/install-deps build
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build-release -j$(JOBS)
	scripts/demo build-release/bin/gleanor

# Installs what the tests need, builds from scratch and runs every test.
test: deps
	rm -rf $(BUILD)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	rm -rf build-asan
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGLEANOR_SANITIZE=ON
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf build build-release build-asan

# Every fuzz target (libFuzzer; needs clang) for FUZZ_SECONDS each, FUZZ_PARALLEL
# at a time. The seeds in fuzz/corpus/TARGET stay as they are; what the fuzzer
# learns goes to build-fuzz/corpus/TARGET, an input that fails to build-fuzz/artifacts/.
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1
.PHONY: fuzz
fuzz:
	scripts/install-deps build fuzz
	cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j$(JOBS)
	fuzz/run $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# The Debian package gleanor_VERSION_amd64.deb, built from a Release build.
.PHONY: deb
deb:
	scripts/install-deps build
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build-release -j$(JOBS)
	cd build-release && cpack -G DEB
	@ls build-release/gleanor_*.deb

# Release build, corpus under bench/corpus when missing, gleanor timed beside
# grep -F, tre-agrep and ugrep; the table goes to bench/results.md.
.PHONY: bench
bench:
	scripts/install-deps build bench
	bench/run
