/*
 * Writes a file's bytes under a temporary name and then moves them to the final name. OutputFolder
 * and ReplaceFile each open a folder descriptor and pass it to Replace, which creates, unlinks and
 * renames relative to that descriptor, so all steps act on the same folder even if its path
 * changes meanwhile. Paths kept as text serve only the messages. A failing system call ends in
 * ThrowIo with its errno value.
 */
#include "tools/qarn_xlate/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "tools/qarn_xlate/JobFailure.h"

namespace DorlXlate {

namespace {

[[noreturn]] void ThrowIo(const std::string& what, const std::string& path, int error) {
    throw IoException(fmt::format("{} {}: {}", what, path, std::strerror(error)));
}

// Join("", "a") gives "a", Join("/", "a") gives "/a" and Join("out", "a") gives "out/a".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// write may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the other
// 6. False means errno holds the reason; an empty span succeeds without a call.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A zero return sets no errno, and a leftover 0 would look like success to Replace.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// A fresh name in the folder for the file being written; it never ends like an output file.
std::string TemporaryName() {
    // The shift binds tighter than the xor, so the process id lands in the upper 32 bits and the
    // random seed in the lower ones. Each thread seeds its generator once.
    thread_local std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(getpid()) << 32);
    return fmt::format(".qarn_xlate.{:012x}.tmp", random() & 0xFFFFFFFFFFFFull);
}

// Creates a temporary file in folder fd, exclusively: an existing name, file or link, is never
// opened. Returns its descriptor and sets name.
int CreateTemporary(int folder, const std::string& shownFolder, std::string& name) {
    for (int attempt = 0;; attempt++) {
        name = TemporaryName();
        const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        // Only a name clash is retried, up to 101 tries in all; other errors, such as a missing
        // permission, are raised at once.
        if (errno != EEXIST || attempt == 100) {
            ThrowIo("cannot create a file in", shownFolder.empty() ? "." : shownFolder, errno);
        }
    }
}

// Needs an open folder descriptor, which stays the caller's to close, and a name without a slash.
// The first error is kept and skips the remaining steps.
void Replace(int folder, const std::string& shownFolder, const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::string shown = Join(shownFolder, name);
    std::string temporary;
    const int fd = CreateTemporary(folder, shownFolder, temporary);
    int error = WriteAll(fd, bytes) ? 0 : errno;
    // close can report a write error that was delayed, so it counts too, but it must not hide an
    // earlier one.
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    // The old name goes first: the rename then never replaces a file in place.
    if (error == 0 && unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
        error = errno;
    }
    if (error == 0 && renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        // The reason is already saved in error, so this cleanup cannot change what is reported.
        unlinkat(folder, temporary.c_str(), 0);
        ThrowIo("cannot write", shown, error);
    }
}

}  // namespace

// Walks the key one component at a time: "a/b/c" opens a, then b inside it, and leaves "c" as the
// leaf. A key without a slash stays in directory itself.
OutputFolder::OutputFolder(const std::string& directory, const std::string& key) : shown_(directory) {
    fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        ThrowIo("cannot open output directory", directory, errno);
    }
    std::size_t start = 0;
    for (std::size_t end = key.find('/'); end != std::string::npos; start = end + 1, end = key.find('/', start)) {
        const std::string component = key.substr(start, end - start);
        if (component.empty() || component == ".") {
            continue;
        }
        shown_ = Join(shown_, component);
        const int next = openat(fd_, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved first, because fstatat may overwrite errno. The extra look is needed since the
            // open error alone does not reliably tell a link from a plain file.
            const int error = errno;
            struct stat status {};
            const bool link =
                fstatat(fd_, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
            close(fd_);  // the destructor does not run for a failed constructor
            fd_ = -1;
            if (link) {
                throw IoException(
                    fmt::format("output folder {} is a link: outputs are not written through links", shown_));
            }
            ThrowIo("cannot open output folder", shown_, error);
        }
        // The parent is closed only after the child is open, as the child was opened relative to
        // it.
        close(fd_);
        fd_ = next;
    }
    leaf_ = key.substr(start);
}

OutputFolder::~OutputFolder() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void OutputFolder::Write(const char* suffix, std::span<const std::uint8_t> bytes) const {
    Replace(fd_, shown_, leaf_ + suffix, bytes);
}

void ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::size_t slash = path.rfind('/');
    // "out/a.txt" gives folder "out", "/a.txt" keeps the slash and gives "/", and "a.txt" gives an
    // empty folder, opened as ".".
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ThrowIo("cannot write", path, errno);
    }
    // The descriptor is a plain int with no owner, so it must be closed here before the exception
    // goes on.
    try {
        Replace(fd, folder, path.substr(slash == std::string::npos ? 0 : slash + 1), bytes);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
}

}  // namespace DorlXlate
