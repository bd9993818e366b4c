# Two commands do all set-up on a fresh Debian 12 machine: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: run test deps build-release build-asan bench clean

deps:
	@scripts/install-deps
	@scripts/fetch-codex-runtime build/engine-runtime

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

run: build-release
	@echo "Zolk's core library is built (build/release). The desktop program is not written yet, so there is nothing to start."

test: build-asan
	ctest --preset asan -j $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@echo "Benchmarks are in build/bench/bench/."

clean:
	rm -rf build
