// A poll loop over three pipes: the text read, the child's input and the child's output, so that the
// child never waits on a full pipe while this process waits on the reader, and each utterance goes out
// as soon as the child writes its flush line.
#include "frontend/festival_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "frontend/frontend.h"

#ifndef TEXT2PHO_SCRIPT_INSTALLED
#define TEXT2PHO_SCRIPT_INSTALLED ""
#endif
#ifndef TEXT2PHO_SCRIPT_SOURCE
#define TEXT2PHO_SCRIPT_SOURCE ""
#endif

namespace {

// The room past FESTIVAL_PENDING_CAPACITY in the bridge's pending buffer is sized for the cleaned
// form of 4096 input bytes, so raising this means raising that too.
constexpr int READ_CHUNK = 4096;
// Pairs after the 64th on a line are dropped.
constexpr int MAX_PAIRS = 64;

bool is_file(const char* path) {
    struct stat info;
    return path[0] != '\0' && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Closing the pipe is what tells the child its text has ended; the -1 makes a second call
// harmless.
void drop_child_input(FestivalBridge* b) {
    if (b->to_child >= 0) close(b->to_child);
    b->to_child = -1;
}

// A pipe with both ends above the standard descriptors and closed on exec: were 0, 1 or 2 closed,
// pipe() would hand one out, and the child's dup2 onto its standard streams would then lose it.
void make_pipe(int ends[2]) {
    int made[2];
    if (pipe(made) != 0) fatal_error(1, "text2pho: cannot make a pipe for Festival\n");
    for (int i = 0; i < 2; ++i) {
        ends[i] = fcntl(made[i], F_DUPFD_CLOEXEC, 3);
        close(made[i]);
    }
    if (ends[0] < 0 || ends[1] < 0) fatal_error(1, "text2pho: cannot make a pipe for Festival\n");
}

// A child that stopped reading must not end this process through SIGPIPE, so the signal is blocked
// for the write and the one it raised taken back; the write's EPIPE says what happened. Standard
// output keeps the process's own disposition, as the native front end's does.
ssize_t write_to_child(int fd, const char* bytes, std::size_t count) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipe_signal, &previous);
    const ssize_t sent = write(fd, bytes, count);
    const int error = errno;
    if (sent < 0 && error == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec now{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &now);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return sent;
}

// Ends the child at once and frees the bridge, before an error ends this process.
void stop_child(FestivalBridge* b) {
    drop_child_input(b);
    if (b->from_child >= 0) close(b->from_child);
    kill(b->pid, SIGTERM);
    int status = 0;
    while (waitpid(b->pid, &status, 0) < 0 && errno == EINTR) {}
    std::free(b);
}

[[noreturn]] void output_failed(FestivalBridge* b) {
    stop_child(b);
    fatal_error(1, "text2pho: cannot write the phonetic output\n");
}

// Writes what the child takes without waiting; a child that stopped reading gets no more.
void send_pending(FestivalBridge* b) {
    while (b->pending_length > 0 && b->to_child >= 0) {
        const ssize_t sent = write_to_child(b->to_child, b->pending, static_cast<std::size_t>(b->pending_length));
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            b->pending_length = 0;  // EPIPE: the child is gone; its status tells why
            drop_child_input(b);
            return;
        }
        std::memmove(b->pending, b->pending + sent, static_cast<std::size_t>(b->pending_length - sent));
        b->pending_length -= static_cast<int>(sent);
    }
}

// A read can end mid-line, so the partial line stays in the bridge between calls. Bytes beyond the
// line's capacity are discarded up to the newline, with one place kept for the NUL.
void take_output(FestivalBridge* b, const char* bytes, ssize_t count) {
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            b->line[b->line_length] = '\0';
            festival_bridge_line(b, b->line);
            b->line_length = 0;
        } else if (b->line_length < FESTIVAL_LINE_CAPACITY - 1) {
            b->line[b->line_length++] = bytes[i];
        }
    }
}

}  // namespace

namespace {

void add_candidate(FestivalScripts* scripts, const char* directory, const char* name) {
    char path[FESTIVAL_PATH_CAPACITY];
    const int length = std::snprintf(path, sizeof path, "%s%s", directory, name);
    if (length <= 0 || length >= FESTIVAL_PATH_CAPACITY || scripts->count == FESTIVAL_SCRIPT_CANDIDATES) return;
    for (int i = 0; i < scripts->count; ++i)
        if (std::strcmp(scripts->paths[i], path) == 0) return;
    std::memcpy(scripts->paths[scripts->count++], path, static_cast<std::size_t>(length) + 1);
}

}  // namespace

void festival_script_candidates(FestivalScripts* scripts, const char* program) {
    scripts->count = 0;
    // PREFIX/bin/text2pho: the prefix is what is left without the name and its directory.
    char prefix[FESTIVAL_PATH_CAPACITY];
    std::snprintf(prefix, sizeof prefix, "%s", program);
    if (char* name = std::strrchr(prefix, '/'); name != nullptr) {
        *name = '\0';
        if (char* directory = std::strrchr(prefix, '/'); directory != nullptr) {
            *directory = '\0';
            add_candidate(scripts, prefix, "/share/synth/text2pho.scm");
        }
    }
    add_candidate(scripts, TEXT2PHO_SCRIPT_SOURCE, "");
    add_candidate(scripts, TEXT2PHO_SCRIPT_INSTALLED, "");
}

const char* festival_script(const FestivalScripts* scripts) {
    for (int i = 0; i < scripts->count; ++i)
        if (is_file(scripts->paths[i])) return scripts->paths[i];
    return nullptr;
}

int festival_installed() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return 0;
    char candidate[4096];
    while (*path != '\0') {
        const char* colon = std::strchr(path, ':');
        const std::size_t length = colon != nullptr ? static_cast<std::size_t>(colon - path) : std::strlen(path);
        // The 16 bytes held back cover "/festival" and its NUL, 10 in all; empty and overlong
        // entries are skipped.
        if (length > 0 && length < sizeof candidate - 16) {
            std::memcpy(candidate, path, length);
            std::strcpy(candidate + length, "/festival");
            if (access(candidate, X_OK) == 0) return 1;
        }
        path += length;
        if (*path == ':') ++path;
    }
    return 0;
}

FestivalBridge* festival_bridge_start(const char* script, const char* voice, int charset, int number_signs, double rate) {
    char selection[128] = "";
    if (voice != nullptr) std::snprintf(selection, sizeof selection, "(set! text2pho_voice \"%s\")", voice);
    int input[2], output[2];
    make_pipe(input);
    make_pipe(output);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) fatal_error(1, "text2pho: cannot start Festival\n");
    if (pid == 0) {
        // Festival ends with text2pho, also when a signal ends text2pho (SIGPIPE on a closed output).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        signal(SIGPIPE, SIG_DFL);
        dup2(input[0], 0);
        dup2(output[1], 1);
        char program[] = "festival", batch[] = "-b";
        char* argv[] = {program, batch, selection, const_cast<char*>(script), nullptr};
        if (voice == nullptr) argv[2] = const_cast<char*>(script), argv[3] = nullptr;
        execvp(program, argv);
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
    auto* b = static_cast<FestivalBridge*>(checked_malloc(sizeof(FestivalBridge)));
    b->pid = pid;
    b->to_child = input[1];
    b->from_child = output[0];
    b->rate = rate;
    b->utterance_ms = 0;
    b->previous_ms = 0;
    text_cleaner_init(&b->cleaner);
    text_cleaner_set_charset(&b->cleaner, charset);
    if (number_signs) text_cleaner_keep_number_signs(&b->cleaner);
    b->line_length = 0;
    b->pending_length = 0;
    return b;
}

void festival_bridge_line(FestivalBridge* b, const char* line) {
    // The flush line ends an utterance: it is passed on at once, and both clocks restart so
    // rounding does not carry over.
    if (std::strcmp(line, "#") == 0) {
        std::fputs("#\n", stdout);
        std::fflush(stdout);
        b->utterance_ms = 0;
        b->previous_ms = 0;
        return;
    }
    char name[FESTIVAL_LINE_CAPACITY];
    int used = 0;
    long duration = 0;
    // %n is not counted in sscanf's result, so 2 means that both name and duration were read; used
    // then marks where the pairs begin.
    if (std::sscanf(line, "%4095s %ld%n", name, &duration, &used) != 2) return;  // not a phone line
    double percents[MAX_PAIRS], frequencies[MAX_PAIRS];
    int count = 0, more = 0;
    double percent = 0, frequency = 0;
    const char* rest = line + used;
    while (count < MAX_PAIRS && std::sscanf(rest, " (%lf,%lf)%n", &percent, &frequency, &more) == 2) {
        percents[count] = percent;
        frequencies[count] = frequency;
        ++count;
        rest += more;
    }
    b->utterance_ms += static_cast<double>(duration > 0 ? duration : 0);
    // The running end is rounded, not each duration, so errors do not add up. At rate 1.5, two
    // phones of 100 ms end at 67 and 133 and are written as 67 and 66.
    const long end_ms = static_cast<long>(std::floor(b->utterance_ms / b->rate + 0.5));
    frontend_write_line(stdout, name, end_ms - b->previous_ms, percents, frequencies, count);
    b->previous_ms = end_ms;
}

int festival_bridge_run(FestivalBridge* b, const char* text, int input_fd) {
    std::size_t text_left = text != nullptr ? std::strlen(text) : 0;
    bool input_open = text_left > 0 || input_fd >= 0;
    char chunk[READ_CHUNK];
    while (b->from_child >= 0) {
        // Text is read only while the child keeps up, so the memory stays bounded.
        const bool want_input = input_open && b->pending_length <= FESTIVAL_PENDING_CAPACITY && b->to_child >= 0;
        if (want_input && text_left > 0) {
            const std::size_t n = text_left < READ_CHUNK ? text_left : READ_CHUNK;
            b->pending_length += static_cast<int>(text_cleaner_feed(&b->cleaner, text, n, b->pending + b->pending_length));
            text += n;
            text_left -= n;
            if (text_left == 0 && input_fd < 0) input_open = false;
            continue;
        }
        struct pollfd fds[3];
        int n = 0;
        fds[n++] = {b->from_child, POLLIN, 0};
        const int child_in = b->pending_length > 0 && b->to_child >= 0 ? n : -1;
        if (child_in >= 0) fds[n++] = {b->to_child, POLLOUT, 0};
        const int reader = want_input && input_fd >= 0 ? n : -1;
        if (reader >= 0) fds[n++] = {input_fd, POLLIN, 0};
        if (!input_open && b->pending_length == 0 && b->to_child >= 0) {
            b->pending_length += static_cast<int>(text_cleaner_finish(&b->cleaner, b->pending));
            send_pending(b);
            drop_child_input(b);
            continue;
        }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            fatal_error(1, "text2pho: cannot wait for Festival\n");
        }
        if (child_in >= 0 && fds[child_in].revents != 0) send_pending(b);
        if (reader >= 0 && fds[reader].revents != 0) {
            const ssize_t got = read(input_fd, chunk, sizeof chunk);
            if (got > 0) b->pending_length += static_cast<int>(text_cleaner_feed(&b->cleaner, chunk, static_cast<std::size_t>(got), b->pending + b->pending_length));
            else if (got == 0) input_open = false;
            else if (errno != EINTR && errno != EAGAIN) {
                const int error = errno;
                stop_child(b);
                fatal_error(1, "text2pho: cannot read the text: %s\n", std::strerror(error));
            }
            text_cleaner_warn(&b->cleaner, &TEXT2PHO_WARNINGS);
        }
        if (fds[0].revents != 0) {
            const ssize_t got = read(b->from_child, chunk, sizeof chunk);
            if (got > 0) take_output(b, chunk, got);
            else if (got == 0 || errno != EINTR) {
                close(b->from_child);
                b->from_child = -1;
            }
            if (std::ferror(stdout)) output_failed(b);
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) output_failed(b);
    text_cleaner_warn(&b->cleaner, &TEXT2PHO_WARNINGS);
    drop_child_input(b);
    int status = 0;
    while (waitpid(b->pid, &status, 0) < 0 && errno == EINTR) {}
    std::free(b);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
