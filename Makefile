# The two everyday commands are `make run` and `make test`; see README.md.
.PHONY: run test build deps bench accuracy quality fuzz clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600

# Which packages `deps` makes sure of: each goal asks only for what it uses.
DEPS ?= build
test: DEPS = test
bench: DEPS = bench
accuracy: DEPS = bench
quality: DEPS = bench
fuzz: DEPS = fuzz

build: deps
	cmake --preset default
	cmake --build --preset default --parallel $(JOBS)

deps:
	@tools/install-deps.sh $(DEPS)

# Both branches run in build/, so the data file a run writes lands there, not in the sources.
# The window is built for X (Qt's xcb platform), so a display means DISPLAY.
run: build
	@if [ -n "$${DISPLAY:-}" ]; then \
		cd build && ./digitprep; \
	else \
		echo "No X display found (DISPLAY is not set):"; \
		echo "running digitprep-batch on the sample digits in build/images instead."; \
		cd build && ./digitprep-batch; \
	fi

test: build
	ctest --preset default --parallel $(JOBS)

bench: build
	bench/run.sh build

# A nearest-neighbour recogniser on each shape of grid, on MNIST digits drawn as scans (needs npm).
accuracy: build
	bench/accuracy.sh build

# The flags against faults planted in MNIST digits drawn as scans, and their cost (needs npm).
quality: build
	bench/quality.sh build

fuzz: deps
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz
