# The two commands a fresh Debian machine needs: `make run` and `make test`.
.PHONY: build run test bench fuzz clean bootstrap

BUILD_DIR ?= build

bootstrap:
	@scripts/bootstrap.sh

build: bootstrap
	@scripts/build.sh $(BUILD_DIR)

run: build
	@scripts/run.sh

test: build
	@scripts/test.sh

bench: bootstrap
	@scripts/bench.sh

clean:
	rm -rf build build-fuzz build-bench
