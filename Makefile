# Two commands do all set-up on a fresh Debian 12 machine: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: run test deps build-release build-asan bench clean

deps:
	@scripts/install-deps
	@scripts/fetch-codex-runtime build/engine-runtime
	@scripts/fetch-interface-vendor

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

run: build-release
	build/release/zolk

test: build-asan
	ctest --preset asan -j $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@echo "Benchmarks are in build/bench/bench/."

clean:
	rm -rf build
