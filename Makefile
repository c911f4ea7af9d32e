# The two commands a fresh Debian machine needs: `make run` and `make test`.
.PHONY: build build-windows deb installer-windows run test bench fuzz-long clean bootstrap

BUILD_DIR ?= build

bootstrap:
	@scripts/bootstrap.sh

build: bootstrap
	@scripts/build.sh $(BUILD_DIR)

# The Windows program, build-win/brindlemoor.exe, cross-built with mingw-w64.
build-windows:
	@scripts/bootstrap.sh --windows
	@scripts/build-windows.sh build-win

# The Debian package, dist/brindlemoor_<version>_amd64.deb, from the program just built.
deb: build
	@scripts/deb.sh $(BUILD_DIR)

# The Windows setup program, build-win/brindlemoor-setup-<version>.exe, made with NSIS.
installer-windows: build-windows
	@scripts/installer-windows.sh build-win

run: build
	@scripts/run.sh

test: build
	@scripts/bootstrap.sh --windows
	@scripts/test.sh

bench: bootstrap
	@scripts/bench.sh

# Every fuzz target for 10 million inputs or 30 minutes, whichever comes first.
fuzz-long: bootstrap
	@FUZZ_RUNS=10000000 FUZZ_SECONDS=1800 scripts/fuzz.sh

clean:
	rm -rf build build-fuzz build-tsan build-bench build-win dist
