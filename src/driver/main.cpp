// Program entry: the option scan, the banner and usage text, and the hand-off to the run sequence.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/diagnostics.h"
#include "driver/driver.h"
#include "driver/settings.h"

namespace {

// Turns the command line into the process-wide settings and passes the remaining arguments to
// driver_run. The two phoneme maps must exist before the option scan, which fills them directly or
// through an initialization file. Options take effect in the order given, so a later ratio
// replaces an earlier one, whichever of the two sources it came from. A bare command, a help
// request and a bad option end here without opening a database.
const char BANNER[] =
    "\n KORVIA 3.01h - speech synthesizer\n"
    " Copyright (c) the synth developers.\n"
    " This program may be used, copied and distributed freely, with or without\n"
    " changes, provided that this notice is kept with every copy.\n"
    " It comes WITHOUT ANY WARRANTY, without even the implied warranty of\n"
    " MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n"
    "\n For help type : korvia -h\n";

// The text is a printf format whose one conversion takes the program name, so a literal percent
// sign added to it must be doubled.
void print_usage(const char* program) {
    std::printf(
        "\n USAGE: %s [COMMAND LINE OPTIONS] database pho_file+ output_file\n\n"
        "A - instead of pho_file or output_file means stdin or stdout\n"
        "Extension of output_file ( raw, au, wav, aiff ) tells the wanted audio format\n\n"
        "Options can be any of the following:\n"
        "-i    = display the database information if any\n"
        "-e    = IGNORE fatal errors on unkown diphone\n"
        "-c CC = set COMMENT char (escape sequence in pho files)\n"
        "-F FC = set FLUSH command name\n"
        "-v VR = VOLUME ratio, float ratio applied to ouput samples\n"
        "-f FR = FREQ ratio, float ratio applied to pitch points\n"
        "-t TR = TIME ratio, float ratio applied to phone durations\n"
        "-l VF = VOICE freq, target freq for voice quality\n"
        "-R RL = Phoneme RENAME list of the form a A b B ...\n"
        "-C CL = Phoneme CLONE list of the form a A b B ...\n\n"
        "-I IF = Initialization file containing one command per line\n"
        "        CLONE, RENAME, VOICE, TIME, FREQ, VOLUME, FLUSH, COMMENT,\n"
        "        and IGNORE are available\n\n",
        program);
}

void print_warning(void*, int, const char* message) { std::fputs(message, stderr); }
const Diagnostics WARNINGS{print_warning, nullptr};

// A standard descriptor that the caller closed would be the number of the next file opened: standard
// input would read the voice, messages would land in the output. /dev/null takes its place, opened
// the wrong way round, so that reading "-" or writing to "-" fails as it would have.
void hold_closed_standard_descriptors() {
    const int directions[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", directions[fd]);  // takes fd: the lowest free
    }
}

int run(int argc, char** argv) {
    hold_closed_standard_descriptors();
    settings.rename_map = phoneme_map_new();
    settings.clone_map = phoneme_map_new();
    driver_install_reset_handler();
    driver_install_stop_handlers();

    if (argc < 2) {
        std::fputs(BANNER, stdout);
        return 0;
    }

    int info_request = 0;
    opterr = 0;  // the one message of a bad option is ours, on standard output
    int option;
    while ((option = getopt(argc, argv, "+v:t:f:l:c:F:R:C:I:shie")) != -1) {
        switch (option) {
        case 'v': settings_set_volume_ratio(optarg); break;
        case 't': settings_set_time_ratio(optarg); break;
        case 'f': settings_set_freq_ratio(optarg); break;
        case 'l': settings_set_voice_freq(optarg); break;
        case 'c': settings_set_comment(optarg); break;
        case 'F': settings_set_flush(optarg); break;
        case 'R': phoneme_map_parse(settings.rename_map, optarg, 0, &WARNINGS); break;
        case 'C': phoneme_map_parse(settings.clone_map, optarg, 1, &WARNINGS); break;
        case 'I': settings_read_init_file(optarg); break;
        case 's': settings.smoothing = 0; break;
        case 'e': settings.ignore_unknown = 1; break;
        case 'i': info_request = 1; break;
        case 'h': print_usage(argv[0]); return 0;
        default:  // an unknown letter, or an option without its argument
            std::printf("Error, option %c not recognized, try -h for help\n", optopt);
            return 1;
        }
    }
    if (optind >= argc) fatal_error(-4, "Not enough arguments, try -h for help\n");
    return driver_run(argc - optind, argv + optind, info_request);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const FatalError& failure) {
        std::fputs(failure.message.c_str(), failure.to_stdout ? stdout : stderr);
        return failure.code;
    } catch (const std::bad_alloc&) {
        std::fputs("FATAL: out of memory\n", stderr);
        return -1;
    }
}
