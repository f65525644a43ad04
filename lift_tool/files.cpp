/*
 * Wraps POSIX file calls so that failures come back as Result or Status values holding the
 * system's error text, and joins and splits paths as plain strings. Functions that take a path
 * refuse an embedded NUL before any system call. Both write_file overloads end in write_all, which
 * works on an open descriptor and leaves closing it to the caller. No state is shared between
 * calls.
 */
#include "lift_tool/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace job {

namespace {

constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

// c_str() hands the system a string that ends at the first NUL, so such a path would name a
// different, shorter file.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

std::string os_error_text(int code) {
    char buf[256];
    // GNU strerror_r returns the message, which may or may not live in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, code);
}

Result<std::string> read_file(const std::string& path) {
    if (has_nul(path)) return fail(kNulInPath);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    std::string data;
    struct stat st {};
    // The size only saves reallocations; the loop below reads until end of file, so a size of 0 or
    // a file that grows still works.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, so it is saved first.
            const int err = errno;
            ::close(fd);
            return fail(os_error_text(err));
        }
        if (got == 0) break;
        data.append(buf, static_cast<size_t>(got));
    }
    ::close(fd);
    return data;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // A zero return sets no errno and would repeat forever, so it is reported as EIO.
        if (put == 0) return fail(os_error_text(EIO));
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return ok_status();
}

Status write_file(const std::string& path, std::string_view bytes) {
    return write_file(path, std::span<const std::string_view>(&bytes, 1));
}

Status write_file(const std::string& path, std::span<const std::string_view> parts) {
    if (has_nul(path)) return fail(kNulInPath);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    Status st = ok_status();
    // The first failed part ends the loop, leaving the earlier parts in the already truncated
    // file.
    for (size_t k = 0; k < parts.size() && st.ok(); ++k) st = write_all(fd, parts[k]);
    // close runs in either case, but its error counts only when no write failed before it.
    if (::close(fd) != 0 && st.ok()) return fail(os_error_text(errno));
    return st;
}

Status rename_file(const std::string& from, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return fail(kNulInPath);
    if (std::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
    return ok_status();
}

Status remove_file(const std::string& path) {
    if (has_nul(path)) return fail(kNulInPath);
    if (::unlink(path.c_str()) != 0) return fail(os_error_text(errno));
    return ok_status();
}

std::string join_path(std::string_view dir, std::string_view name) {
    // Past this line dir is not empty, which out.back() relies on.
    if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
    std::string out(dir);
    if (out.back() != '/') out.push_back('/');
    out += name;
    return out;
}

std::string_view file_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    // The result points into path and is empty when path ends in "/".
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string with_file_name(std::string_view path, std::string_view name) {
    const size_t slash = path.rfind('/');
    // The slash is kept: "a/b" with "c" gives "a/c".
    std::string out(slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1));
    out += name;
    return out;
}

}  // namespace job
