# Thin front of the CMake build: `make` builds build/synth, `make test` runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test test-clang sanitize sanitize-clang bench fuzz demo clean install uninstall voice voices

all:
	@tools/setup/packages.sh build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)
	@[ -x build/text2pho ] || echo "text2pho skipped: libflite not found (apt-get install flite1-dev)"

# The suite's builds treat warnings as errors; a plain `make` does not.
test:
	@tools/setup/packages.sh test
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSYNTH_WERROR=ON >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

# The suite built with clang, and the bundled examples spoken by both compilers' builds: the
# arithmetic is written out to the last rounding, so the two outputs must be the same bytes.
CLANG_CXX ?= $(shell command -v clang++ || command -v clang++-14)
test-clang: all
	@[ -n "$(CLANG_CXX)" ] || { echo "make test-clang needs clang: apt-get install clang-14" >&2; exit 1; }
	CXX=$(CLANG_CXX) cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DSYNTH_WERROR=ON >/dev/null
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)
	build/synth voices/kal16.db examples/welcome.pho examples/weather.pho build-clang/demo-gcc.wav
	build-clang/synth voices/kal16.db examples/welcome.pho examples/weather.pho build-clang/demo-clang.wav
	cmp build-clang/demo-gcc.wav build-clang/demo-clang.wav

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer (float-to-integer overflow
# included), with leak detection; sanitize-clang builds it with clang, whose set of undefined-behaviour
# checks differs.
SANITIZER_ENV = ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSYNTH_SANITIZE=ON -DSYNTH_WERROR=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

sanitize-clang:
	@[ -n "$(CLANG_CXX)" ] || { echo "make sanitize-clang needs clang: apt-get install clang-14" >&2; exit 1; }
	CXX=$(CLANG_CXX) cmake -S . -B build-sanitize-clang -DCMAKE_BUILD_TYPE=Debug -DSYNTH_SANITIZE=ON -DSYNTH_WERROR=ON >/dev/null
	cmake --build build-sanitize-clang -j $(JOBS)
	cd build-sanitize-clang && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# The bundled examples, spoken by the bundled default voice: the phonetic files, then the English
# texts through text2pho (when built), each into its own wav file.
demo: all
	@tools/setup/packages.sh demo
	build/synth voices/kal16.db examples/welcome.pho examples/weather.pho demo.wav
	@if [ -x build/text2pho ]; then set -e; for text in examples/*.txt; do \
	    out="demo-$$(basename "$$text" .txt).wav"; echo "text2pho $$text | synth -> $$out"; \
	    bash -o pipefail -c 'build/text2pho -f "$$1" | build/synth voices/kal16.db - "$$2"' demo "$$text" "$$out"; \
	done; else echo "text2pho skipped: libflite not found (apt-get install flite1-dev)"; fi

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSYNTH_TESTS=OFF -DSYNTH_BENCHMARKS=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	build-bench/synth_bench

# Each libFuzzer target of fuzz/ for FUZZ_SECONDS seconds (clang, AddressSanitizer, UBSan); what
# a target finds is kept in build-fuzz/findings/<target>/ and makes the run fail.
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= $(shell command -v clang++ || command -v clang++-14)
FUZZ_TARGETS = database phonetic init program group_file text
fuzz:
	CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNTH_FUZZ=ON -DSYNTH_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS)) fuzz_seeds
	@echo "fuzz: $(FUZZ_TARGETS) for $(FUZZ_SECONDS) s each, side by side"
	@pids=; for target in $(FUZZ_TARGETS); do \
	    fuzz/run.sh build-fuzz $$target $(FUZZ_SECONDS) > build-fuzz/$$target.log 2>&1 & pids="$$pids $$!"; \
	done; \
	failed=; for pid in $$pids; do wait $$pid || failed=1; done; \
	for target in $(FUZZ_TARGETS); do \
	    echo "fuzz: $$target"; \
	    grep -qE '^Done' build-fuzz/$$target.log || { tail -n 60 build-fuzz/$$target.log; failed=1; }; \
	    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' build-fuzz/$$target.log; \
	done; \
	[ -z "$$failed" ]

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

# Every installed Festival diphone voice into build/voices/NAME.db and its coded kind into
# NAME_coded.db (tools/voices/build.sh names the packages of those it skips).
voices: all
	tools/voices/build.sh -c build/voices

clean:
	rm -rf build build-clang build-sanitize build-sanitize-clang build-bench build-fuzz

# Installation: `make install PREFIX=/usr DESTDIR=/tmp/stage`. Every installed file is listed in a
# manifest (kept across reinstalls), so `make uninstall` removes exactly those, even after `make clean`.
PREFIX ?= /usr/local
DESTDIR ?=
INSTALL ?= install
SYNTH_SHARE = $(PREFIX)/share/synth
MANIFEST = $(SYNTH_SHARE)/install_manifest.txt
# speech-dispatcher reads its modules' configurations from this directory only, whatever the
# prefix; an empty SPEECHD_MODULES installs no module.
SPEECHD_MODULES ?= /etc/speech-dispatcher/modules
# Where speech-dispatcher looks for module binaries (Debian's path, whatever the PREFIX).
SPEECHD_MODULE_BINARIES ?= /usr/lib/speech-dispatcher-modules
# The native output module, built only where the library speaks text (libflite is installed); it
# links libsynth.so.0 and goes in with its configuration, speechd/synth-native.conf.
SD_SYNTH_PROGRAM ?= build/sd_synth
# The programs beside synth, each only when present. The text front end is the built program
# when there is one, else the Festival script of tools/, which finds its Scheme file beside
# itself: it then lives in share/synth and a wrapper in bin starts it from there.
SYNTH_PROGRAM ?= build/synth
# The shared library (the versioned file; its two links are made beside it), its header and the
# pkg-config file, whose prefix is the install's. SYNTH_LIBDIR may name another directory for the
# library and synth.pc (Debian's multiarch one); synth.pc's libdir follows it.
SYNTH_LIBRARY ?= build/lib/libsynth.so.0.1.0
SYNTH_LIBDIR ?= $(PREFIX)/lib
SYNTH_PC_LIBDIR = $(patsubst $(PREFIX)/%,$${prefix}/%,$(SYNTH_LIBDIR))
VOICE_BUILDER ?= build/voicebuilder
TEXT2PHO_PROGRAM ?= build/text2pho
TEXT2PHO_SCRIPT ?= tools/text2pho
TEXT2PHO_SCHEME ?= tools/text2pho.scm

# The voices that `make voices` built are installed beside the bundled one. Installed into the
# running system (no DESTDIR), the library is entered in the loader's cache, where sd_synth finds it.
BUILT_VOICES ?= build/voices
install: all
	@set -e; root='$(DESTDIR)'; manifest="$$root$(MANIFEST)"; \
	put() { $(INSTALL) -D -m "$$1" "$$2" "$$root$$3"; echo "$$3" >> "$$manifest.new"; echo "  $$root$$3"; }; \
	mkdir -p "$$root$(SYNTH_SHARE)"; : > "$$manifest.new"; \
	put 755 '$(SYNTH_PROGRAM)' '$(PREFIX)/bin/synth'; \
	if [ -f '$(SYNTH_LIBRARY)' ]; then \
	  library='$(SYNTH_LIBRARY)'; library="$${library##*/}"; soname="$${library%.*.*}"; \
	  put 644 '$(SYNTH_LIBRARY)' "$(SYNTH_LIBDIR)/$$library"; \
	  ln -sf "$$library" "$$root$(SYNTH_LIBDIR)/$$soname"; echo "$(SYNTH_LIBDIR)/$$soname" >> "$$manifest.new"; \
	  ln -sf "$$soname" "$$root$(SYNTH_LIBDIR)/libsynth.so"; echo "$(SYNTH_LIBDIR)/libsynth.so" >> "$$manifest.new"; \
	  put 644 include/synth/synth.h '$(PREFIX)/include/synth/synth.h'; \
	  version="$${library#libsynth.so.}"; \
	  sed -e 's|@SYNTH_PREFIX@|$(PREFIX)|' -e "s|@SYNTH_LIBRARY_VERSION@|$$version|" \
	      -e 's|^libdir=.*|libdir=$(SYNTH_PC_LIBDIR)|' src/api/synth.pc.in > "$$manifest.pc"; \
	  put 644 "$$manifest.pc" '$(SYNTH_LIBDIR)/pkgconfig/synth.pc'; rm -f "$$manifest.pc"; \
	fi; \
	for f in synth.1 voicebuilder.1 text2pho.1; do \
	  if [ -f "$$f" ]; then \
	    sed 's|/usr/local/share/synth|$(SYNTH_SHARE)|g' "$$f" > "$$manifest.man"; \
	    put 644 "$$manifest.man" "$(PREFIX)/share/man/man1/$$f"; rm -f "$$manifest.man"; \
	  fi; \
	done; \
	for f in voices/*.db voices/*.voice voices/NOTICE $(BUILT_VOICES)/*.db $(BUILT_VOICES)/*.voice; do \
	  if [ -f "$$f" ]; then put 644 "$$f" "$(SYNTH_SHARE)/voices/$${f##*/}"; fi; \
	done; \
	if [ -f '$(VOICE_BUILDER)' ]; then put 755 '$(VOICE_BUILDER)' '$(PREFIX)/bin/voicebuilder'; \
	  for f in tools/voicebuilder/profiles/*.profile; do put 644 "$$f" "$(SYNTH_SHARE)/profiles/$${f##*/}"; done; \
	fi; \
	if [ -f '$(TEXT2PHO_PROGRAM)' ]; then put 755 '$(TEXT2PHO_PROGRAM)' '$(PREFIX)/bin/text2pho'; \
	elif [ -f '$(TEXT2PHO_SCRIPT)' ]; then \
	  put 755 '$(TEXT2PHO_SCRIPT)' '$(SYNTH_SHARE)/text2pho'; \
	  printf '#!/bin/sh\nexec "%s" "$$@"\n' '$(SYNTH_SHARE)/text2pho' > "$$manifest.wrapper"; \
	  put 755 "$$manifest.wrapper" '$(PREFIX)/bin/text2pho'; rm -f "$$manifest.wrapper"; \
	fi; \
	if [ -f '$(TEXT2PHO_SCHEME)' ]; then put 644 '$(TEXT2PHO_SCHEME)' '$(SYNTH_SHARE)/text2pho.scm'; fi; \
	if [ -z '$(SPEECHD_MODULES)' ]; then :; \
	elif [ -f '$(SD_SYNTH_PROGRAM)' ]; then \
	  put 755 '$(SD_SYNTH_PROGRAM)' '$(SPEECHD_MODULE_BINARIES)/sd_synth'; \
	  put 644 speechd/synth-native.conf '$(SPEECHD_MODULES)/synth.conf'; \
	else echo "sd_synth skipped: not built (the library has no text input: apt-get install flite1-dev)"; fi; \
	if [ -f "$$manifest" ]; then cat "$$manifest" >> "$$manifest.new"; fi; \
	sort -u "$$manifest.new" > "$$manifest"; rm -f "$$manifest.new"; \
	if [ -z "$$root" ] && [ -f '$(SYNTH_LIBRARY)' ]; then \
	  ldconfig 2>/dev/null || echo "run ldconfig as root, so that sd_synth and other programs find $(SYNTH_LIBDIR)/libsynth.so.0"; \
	fi

# Removes what the manifest lists, then synth's own directories once they are empty (libexec/synth
# too, where a manifest may still name the generic module's script).
uninstall:
	@set -e; root='$(DESTDIR)'; manifest="$$root$(MANIFEST)"; \
	if [ ! -f "$$manifest" ]; then echo "nothing installed under $$root$(PREFIX)"; exit 0; fi; \
	while IFS= read -r f; do rm -f "$$root$$f"; echo "  removed $$root$$f"; done < "$$manifest"; \
	rm -f "$$manifest"; \
	for d in '$(SYNTH_SHARE)/voices' '$(SYNTH_SHARE)/profiles' '$(SYNTH_SHARE)' '$(PREFIX)/libexec/synth' '$(PREFIX)/include/synth' '$(SYNTH_LIBDIR)/pkgconfig' \
	         $(patsubst %,'%',$(filter-out $(PREFIX)/lib,$(SYNTH_LIBDIR))); do \
	  rmdir "$$root$$d" 2>/dev/null || true; \
	done
