# Thin front of the CMake build: `make` builds build/synth, `make test` runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test sanitize bench fuzz demo clean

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

# Each libFuzzer target of fuzz/ for FUZZ_SECONDS seconds (clang, AddressSanitizer, UBSan); what
# a target finds is kept in build-fuzz/findings/<target>/ and makes the run fail.
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= $(shell command -v clang++ || command -v clang++-14)
FUZZ_TARGETS = database phonetic init program
fuzz:
	CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNTH_FUZZ=ON -DSYNTH_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	@for target in $(FUZZ_TARGETS); do \
	    echo "fuzz: $$target for $(FUZZ_SECONDS) s"; \
	    fuzz/run.sh build-fuzz $$target $(FUZZ_SECONDS) > build-fuzz/$$target.log 2>&1 \
	        || { tail -n 60 build-fuzz/$$target.log; exit 1; }; \
	    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' build-fuzz/$$target.log; \
	done

clean:
	rm -rf build build-sanitize build-bench build-fuzz
