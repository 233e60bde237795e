# The two entry points: `make run` (the main job) and `make test` (build and pass the tests).
BUILD ?= build
# At most 8 compilers at once: sanitizer builds of the larger test sources take over a gigabyte each.
JOBS ?= $(shell n=$$(nproc); [ $$n -gt 8 ] && n=8; echo $$n)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DZYL_WERROR=ON

SANITIZE_BUILD ?= build-asan
SANITIZE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYL_WERROR=ON -DZYL_BENCHMARKS=OFF -DZYL_SANITIZE=address,undefined
TSAN_BUILD ?= build-tsan
TSAN_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYL_WERROR=ON -DZYL_BENCHMARKS=OFF -DZYL_SANITIZE=thread
FUZZ_BUILD ?= build-fuzz
FUZZ_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYL_WERROR=ON -DZYL_TESTS=OFF -DZYL_BENCHMARKS=OFF -DZYL_FUZZ=ON
# The short fuzz pass of `make test`: each target stops after this many inputs or seconds.
FUZZ_RUNS ?= 100000
FUZZ_SECONDS ?= 45

.PHONY: deps configure build test test-unit test-asan test-tsan test-fuzz run clean

deps:
	sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, then the tests that need no display again under AddressSanitizer
# and UndefinedBehaviorSanitizer, then a short run of every file reader's fuzz target.
test: test-unit test-asan test-fuzz

test-unit: build
	sh scripts/with-display.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(SANITIZE_BUILD) $(SANITIZE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
		ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -L GL_FREE

# Not part of `make test`: ThreadSanitizer over the whole suite, run by hand. Races that
# it reports inside the GL, X11 and GLFW libraries are suppressed, none in our code.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(TSAN_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" \
		sh scripts/with-display.sh \
		ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)

# The fuzz targets (clang, libFuzzer, ASan and UBSan); see scripts/fuzz.sh for a longer run.
test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(FUZZ_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	sh scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_RUNS) $(FUZZ_SECONDS) $(JOBS)

run: build
	sh scripts/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
