# The two everyday commands are `make run` and `make test`; see README.md.
.PHONY: run test build deps bench fuzz clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600

build: deps
	cmake --preset default
	cmake --build --preset default --parallel $(JOBS)

deps:
	@tools/install-deps.sh test

run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
		build/digitprep; \
	else \
		echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set):"; \
		echo "running digitprep-batch on the sample digits in build/images instead."; \
		cd build && ./digitprep-batch; \
	fi

test: build
	ctest --preset default --parallel $(JOBS)

bench: build
	bench/run.sh build

fuzz:
	@tools/install-deps.sh ci
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz
