# Thin front of the CMake build: `make` builds build/synth, `make test` runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test sanitize bench demo clean voice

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

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSYNTH_TESTS=OFF -DSYNTH_BENCHMARKS=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	build-bench/synth_bench

# Rebuilds voices/kal16.db from the kal diphone voice of the installed Festival.
voice: all
	@command -v festival >/dev/null 2>&1 || { \
	    echo "make voice needs Festival and its kal voice: apt-get install festival festvox-kallpc16k" >&2; exit 1; }
	@dir=$$(echo "(format t \"%s\" (cdr (assoc 'kal_diphone voice-locations)))" | festival --pipe 2>/dev/null); \
	group="$${dir%/}/group/kallpc16k.group"; \
	if [ ! -f "$$group" ]; then \
	    echo "make voice needs the kal voice of Festival: apt-get install festvox-kallpc16k" >&2; exit 1; fi; \
	echo "voicebuilder $$group voices/kal16.db"; \
	build/voicebuilder -s "$$group" voices/kal16.db

clean:
	rm -rf build build-sanitize build-bench
