# The two entry points: `make run` (the main job) and `make test` (build and pass the tests).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DZYL_WERROR=ON

.PHONY: deps configure build test run clean

deps:
	sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	sh scripts/with-display.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	sh scripts/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
