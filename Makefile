# Thin wrapper over CMake + Ninja.
#   make run    install what is missing, build the release build, start the app
#   make test   install what is missing, build the test build (ASan/UBSan), run every test
#   make bench  build the release build with benchmarks and run them
JOBS ?= $(shell nproc)
RELEASE := build/release
TEST := build/test

.PHONY: deps release appbuild testbuild run test bench clean

deps:
	@./scripts/install-deps

release: deps
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF -DQV_BENCH=ON >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

# Only the application: the benchmarks (and the engine copy they build) are
# not needed to run it.
appbuild: deps
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF -DQV_BENCH=ON >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target quorvane-desktop

testbuild: deps
	@cmake -S . -B $(TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON >/dev/null
	@cmake --build $(TEST) -j $(JOBS)

run: appbuild
	@./scripts/run-app $(RELEASE)

# The test phase's wall time is printed last, pass or fail, so that a slower
# suite is noticed.
test: testbuild
	@cd $(TEST) && start=$$(date +%s) && status=0 && \
	  { ctest --output-on-failure -j $(JOBS) --timeout 600 || status=$$?; } && \
	  seconds=$$(( $$(date +%s) - start )) && \
	  printf 'Test phase: %d min %02d s\n' $$((seconds / 60)) $$((seconds % 60)) && \
	  exit $$status

bench: release
	@./scripts/run-benchmarks $(RELEASE)

clean:
	rm -rf build
