# make run   builds songentry and starts it here (the song file is ./SONG1.DAT)
# make test  builds everything and runs every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test deps clean

all: build

deps:
	@tools/install-deps.sh

# The build shows ninja's progress line while there is work, and says
# nothing once everything is built.
build: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@if ! cmake --build $(BUILD) -- -n | grep -qx 'ninja: no work to do.'; then \
	  cmake --build $(BUILD); \
	fi

run: build
	@$(BUILD)/songentry

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
