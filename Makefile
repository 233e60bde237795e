# The two entry points: `make run` (the main job) and `make test` (build and pass the tests).
BUILD ?= build
# A compiler on every core: the sanitizer builds cap only their test programs' compilers, by memory
# (CMakeLists.txt), which Ninja's job pools allow. JOBS bounds everything that runs at once: the
# compilers, the tests and fuzz targets (TEST_JOBS), and the compilers of the examples' build.
JOBS ?= $(shell nproc)
GENERATOR ?= Ninja
# Tests and fuzz targets run at most 8 at once, and never more than JOBS.
TEST_JOBS ?= $(shell n=$(JOBS); [ $$n -gt 8 ] && n=8; echo $$n)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DZYL_WERROR=ON

SANITIZE_BUILD ?= build-asan
SANITIZE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYL_WERROR=ON -DZYL_BENCHMARKS=OFF -DZYL_SANITIZE=address,undefined
TSAN_BUILD ?= build-tsan
TSAN_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYL_WERROR=ON -DZYL_BENCHMARKS=OFF -DZYL_SANITIZE=thread
# Races inside third-party libraries only; see the file.
TSAN_RUN_OPTIONS ?= halt_on_error=1 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt
# The threaded tests: the sequence reader and writer, the frame cache, the I/O queues, the read
# threads, the image pool, the plugin options, thumbnails, the audio device listing, the log, texts,
# timers and fonts (CTest names are Suite.Test, parameterised ones Prefix/Suite.Test/N).
TSAN_THREADED_TESTS ?= ^([A-Za-z0-9_]+/)?(AudioSystem|AudioServer|FFmpegConvert|FFmpegTest|IOSequenceRead|IOSequenceWrite|IOCache|IOQueue|IOTaskThreads|ImagePool|IOPluginOptions|Thumbnail|LogFixture|LogSystem|TextFixture|TextSystem|Timer|FontSystem)[A-Za-z0-9_]*[.]
TSAN_THREADED_PROGRAMS ?= zylCoreTest zylAVTest zylAVGLTest
FUZZ_BUILD ?= build-fuzz
FUZZ_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYL_WERROR=ON -DZYL_TESTS=OFF -DZYL_BENCHMARKS=OFF -DZYL_FUZZ=ON
# The short fuzz pass of `make test`: each target stops after this many inputs or seconds.
FUZZ_RUNS ?= 100000
FUZZ_SECONDS ?= 45

.PHONY: deps deps-run configure build test test-unit test-asan test-tsan test-tsan-threaded test-fuzz run clean

# configure_once FOLDER, FLAGS[, ENVIRONMENT[, TOOL_ONLY]]: runs CMake for a build folder only when it
# has no cache yet or was configured with other flags (kept in the folder's zyl-configure.flags);
# after that, the build runs CMake again by itself whenever a CMakeLists.txt changes. A folder made
# with another generator starts afresh, since CMake cannot change a folder's generator. A folder
# configured without the test packages (`make run` on a machine without them leaves
# zyl-configure-again in it) is configured again for the tests, unless TOOL_ONLY is set.
define configure_once
	@flags='$(strip $(3) -G "$(GENERATOR)" $(2))'; \
	if [ ! -f $(1)/CMakeCache.txt ] || [ "$$(cat $(1)/zyl-configure.flags 2>/dev/null)" != "$$flags" ] || \
		{ [ -z "$(4)" ] && [ -f $(1)/zyl-configure-again ]; }; then \
		grep -qsx 'CMAKE_GENERATOR:INTERNAL=$(GENERATOR)' $(1)/CMakeCache.txt || rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
		echo "$(strip $(3) cmake -S . -B $(1) -G "$(GENERATOR)" $(2))"; \
		$(3) cmake -S . -B $(1) -G "$(GENERATOR)" $(2) && echo "$$flags" > $(1)/zyl-configure.flags; \
	fi
endef

# Every package, the test-only ones too.
deps:
	sh scripts/install-deps.sh

# Only what building and running the tool needs.
deps-run:
	sh scripts/install-deps.sh --run

configure: deps
	$(call configure_once,$(BUILD),$(CMAKE_FLAGS))

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, then the tests that need no display again under AddressSanitizer
# and UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer, then a
# short run of every file reader's fuzz target.
test: test-unit test-asan test-tsan-threaded test-fuzz

test-unit: build
	ZYL_EXAMPLE_JOBS=$(JOBS) sh scripts/with-display.sh ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

test-asan: deps
	$(call configure_once,$(SANITIZE_BUILD),$(SANITIZE_FLAGS))
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
		ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(TEST_JOBS) -L GL_FREE

# Not part of `make test`: ThreadSanitizer over the whole suite, run by hand. Races that
# it reports inside third-party libraries (Mesa, X11, GLFW, OpenEXR, FFmpeg, libstdc++) are
# suppressed; of our code only the thumbnail tests' reader of a future's error, whose exception
# libstdc++ frees on another thread (scripts/tsan-suppressions.txt).
test-tsan: deps
	$(call configure_once,$(TSAN_BUILD),$(TSAN_FLAGS))
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="$(TSAN_RUN_OPTIONS)" sh scripts/with-display.sh \
		ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(TEST_JOBS)

# Part of `make test`: ThreadSanitizer over the tests of the code that runs on threads of its own,
# in the same build folder as test-tsan but building only the three test programs that hold them.
test-tsan-threaded: deps
	$(call configure_once,$(TSAN_BUILD),$(TSAN_FLAGS))
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_THREADED_PROGRAMS)
	TSAN_OPTIONS="$(TSAN_RUN_OPTIONS)" sh scripts/with-display.sh \
		ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(TEST_JOBS) -R '$(TSAN_THREADED_TESTS)'

# The fuzz targets (clang, libFuzzer, ASan and UBSan); see scripts/fuzz.sh for a longer run.
test-fuzz: deps
	$(call configure_once,$(FUZZ_BUILD),$(FUZZ_FLAGS),CC=clang CXX=clang++)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	sh scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_RUNS) $(FUZZ_SECONDS) $(TEST_JOBS)

# Only the tool: the tests and benchmarks are built by `make build` and `make test`.
run: deps-run
	$(call configure_once,$(BUILD),$(CMAKE_FLAGS),,tool-only)
	cmake --build $(BUILD) -j $(JOBS) --target zyl_test_pattern
	sh scripts/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
