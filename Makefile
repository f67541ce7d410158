# make run   builds songentry and starts it here (the song file is ./SONG1.DAT)
# make test  builds everything and runs every test
# make deb   builds the Debian package, $(BUILD)/songentry_VERSION_ARCH.deb
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build configure run test deb deps clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null

# Builds the cmake --build arguments $(1) (nothing for everything). The
# build shows ninja's progress line while there is work, and says nothing
# once it is all built.
define build_quietly
	@if ! cmake --build $(BUILD) $(1) -- -n | grep -qx 'ninja: no work to do.'; then \
	  cmake --build $(BUILD) $(1); \
	fi
endef

build: configure
	$(call build_quietly,)

# Only songentry and what it links: the tests and the other programs wait
# for make test.
run: configure
	$(call build_quietly,--target songentry)
	@$(BUILD)/songentry

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# From a copy of the tree in $(BUILD)/deb-stage, with dpkg-buildpackage.
deb:
	@tools/install-deps.sh --deb
	@tools/build-deb.sh $(BUILD) $(JOBS)

clean:
	rm -rf $(BUILD)
