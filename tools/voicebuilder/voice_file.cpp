// Replacing the database file: a temporary beside it, fsync, rename.
#include "voicebuilder/voice_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void refuse(const std::string& path, int error) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A FIFO or a device is written as it is: renaming over it would replace it by a regular file.
void write_in_place(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) refuse(path, errno);
    bool written = write_all(fd, bytes);
    int error = errno;
    if (close(fd) != 0 && written) written = false, error = errno;
    if (!written) refuse(path, error);
}

// The file that a symbolic link leads to, so that the link stays and its target is replaced.
std::string resolved(const std::string& path) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* target = realpath(path.c_str(), nullptr);
    if (target == nullptr) return path;  // a dangling link: the rename makes a file in its place
    std::string result = target;
    std::free(target);
    return result;
}

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void voice_file_write(const std::string& path, const std::string& bytes) {
    const std::string target = resolved(path);
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        write_in_place(path, bytes);
        return;
    }

    const std::string directory = directory_of(target);
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = directory + "/." + base + ".XXXXXX";  // hidden, and unique by mkstemp
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    int fd = mkstemp(temporary.data());
    if (fd < 0) refuse(path, errno);

    mode_t mask = umask(0);
    umask(mask);
    // mkstemp makes the file private; the voice is as readable as the file it replaces, or as any new file.
    const mode_t mode = exists ? old.st_mode & 07777 : 0666 & ~mask;
    bool done = fchmod(fd, mode) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && done) done = false, error = errno;
    if (done && rename(temporary.data(), target.c_str()) != 0) done = false, error = errno;
    if (!done) {
        unlink(temporary.data());
        refuse(path, error);
    }
    // The rename itself reaches the disk with the directory.
    int directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (directory_fd >= 0) {
        fsync(directory_fd);
        close(directory_fd);
    }
}
