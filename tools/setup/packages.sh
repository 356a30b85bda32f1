#!/bin/sh
# Installs the Debian packages that a make target needs, when run as root; otherwise prints the one
# apt-get line that would install them. Usage: tools/setup/packages.sh build|demo|test|ci
# A package is looked for by a file it installs, so nothing is asked of dpkg or the network when all
# are there. Essential packages missing without root stop the target; the others only make tests skip.
set -u
purpose=${1:-build}

missing=""
optional_missing=""
# need ESSENTIAL PACKAGE TEST...: the package is missing when every test fails.
need() {
    essential=$1 package=$2
    shift 2
    for probe in "$@"; do
        case $probe in
            /*) [ -e "$probe" ] && return 0 ;;
            *) command -v "$probe" >/dev/null 2>&1 && return 0 ;;
        esac
    done
    if [ "$essential" = yes ]; then missing="$missing $package"; else optional_missing="$optional_missing $package"; fi
}
any() { for f in "$@"; do [ -e "$f" ] && return 0; done; return 1; }

need yes cmake cmake
need yes g++ g++
need yes make make
flite_header=/usr/include/flite/flite.h
case $purpose in
build) need no flite1-dev $flite_header ;;
demo) need yes flite1-dev $flite_header ;;
test|ci)
    need yes flite1-dev $flite_header
    need yes libgtest-dev /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake /usr/lib/cmake/GTest/GTestConfig.cmake /usr/src/googletest
    need yes libgmock-dev /usr/include/gmock/gmock.h
    # The interoperability tests read the audio back with these; the manual page tests need groff.
    need no sox sox
    need no sndfile-programs sndfile-info
    need no ffmpeg ffprobe
    need no groff-base groff
    # Festival and its voices: the --festival path, the examples' remaking and the voice rebuild.
    need no festival festival
    # Every diphone voice that has a profile: tools/voices/build.sh converts them, the voice
    # tests speak them. A profile names its package and its group file inside the voice.
    for profile in "$(dirname "$0")"/../voicebuilder/profiles/*.profile; do
        package=$(sed -n 's/^package[ 	]*=[ 	]*//p' "$profile" | head -n 1)
        group=$(sed -n 's/^group[ 	]*=[ 	]*//p' "$profile" | head -n 1)
        need no "$package" "$group"
    done
    # The Czech voices' language.
    need no festival-czech /usr/share/festival/czech.scm
    need no python3-numpy /usr/lib/python3/dist-packages/numpy
    need no flite flite
    need no time /usr/bin/time
    # The packaging tests build the Debian packages and run a private speech-dispatcher, whose
    # speech they decode with pocketsphinx.
    need no dpkg-dev dpkg-buildpackage
    need no debhelper dh
    need no lintian lintian
    need no fakeroot fakeroot
    need no speech-dispatcher speech-dispatcher
    need no pocketsphinx pocketsphinx_continuous
    need no pocketsphinx-en-us /usr/share/pocketsphinx/model/en-us
    # The native module's tests drive a private speech-dispatcher from its Python client and play
    # to a private PulseAudio server's null sink, recorded with parec.
    need no python3-speechd /usr/lib/python3/dist-packages/speechd
    need no pulseaudio pulseaudio
    need no pulseaudio-utils parec
    ;;
esac
if [ "$purpose" = ci ]; then
    need yes clang-14 clang++ clang++-14
    any /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a || missing="$missing libfuzzer-14-dev libclang-rt-14-dev"
    need yes libbenchmark-dev /usr/include/benchmark/benchmark.h
fi

all="$missing$optional_missing"
[ -z "$all" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing:$all"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $all >/dev/null || { echo "apt-get install$all failed" >&2; exit 1; }
    exit 0
fi
echo "make $purpose needs: apt-get install$all" >&2
[ -z "$missing" ] || exit 1
exit 0
