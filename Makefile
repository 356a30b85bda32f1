# Thin front of the CMake build: `make` builds build/synth, `make test` runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test sanitize bench demo clean

all:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

test: all
	cd build && ctest --output-on-failure -j $(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSYNTH_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# build/demo.db is generated at build time by tools/demo_voice until the default voice is bundled.
demo: all
	build/synth build/demo.db examples/hello.pho demo.wav

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSYNTH_TESTS=OFF -DSYNTH_BENCHMARKS=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	build-bench/synth_bench

clean:
	rm -rf build build-sanitize build-bench
