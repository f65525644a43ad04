/*
 * Runs translation jobs in one of two modes and reports on each job in a single line. Batch mode
 * reads a whole jobs file, makes the output directory once and passes each job object to
 * Translate, counting the errors it returns. Serve mode takes one request per input line, each
 * with its own output directory, and turns exceptions into a "fail" reply so that the loop goes
 * on. Both modes take the translation step as a parameter, and the short Main overload supplies
 * the real translator and the standard streams. Keys and errors pass through OneLine, because a
 * line break in them would split a reply.
 */
#include "tools/qarn_xlate/Main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"
#include "tools/qarn_xlate/JobFailure.h"

namespace DorlXlate {

namespace {

constexpr const char* Usage = "usage: qarn_xlate <jobs.json> <output directory> | qarn_xlate --serve";

// The key of a job for its failure line: the string, empty when absent, the short JSON text otherwise.
std::string KeyText(const Json& job) {
    const Json* key = Member(job, "key");
    if (key == nullptr) {
        return "";
    }
    // A key of 7 is shown as 7 here, whereas serve mode refuses a key that is not a string.
    return key->is_string() ? key->get<std::string>() : ValueText(*key);
}

// The whole contents of the file at path; none with errno set when it cannot be read (a directory
// fails at the first read).
std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            // close may overwrite errno, and the caller prints the reason of the failed read, so
            // the value is saved around it.
            const int error = errno;
            close(fd);
            errno = error;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

std::optional<Json> ReadJobs(const std::string& path, std::ostream& err) {
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) {
        // errno still belongs to ReadWholeFile here; a call placed before this line could change
        // the reported reason.
        err << fmt::format("qarn_xlate: cannot read jobs file {}: {}", path, std::strerror(errno)) << std::endl;
        return std::nullopt;
    }
    // Drops a UTF-8 byte order mark, so the offsets in the text check's messages count from the
    // first byte after it.
    if (text->starts_with("\xEF\xBB\xBF")) {
        text->erase(0, 3);
    }
    Json jobs;
    try {
        jobs = ParseJobText(*text);
    } catch (const std::exception& e) {
        err << fmt::format("qarn_xlate: jobs file {} is not JSON: {}", path, OneLine(e.what())) << std::endl;
        return std::nullopt;
    }
    if (!jobs.is_array()) {
        err << fmt::format("qarn_xlate: jobs file {} does not hold an array of jobs", path) << std::endl;
        return std::nullopt;
    }
    return jobs;
}

int Batch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, const TranslateStep& step) {
    // Arguments beyond the second are ignored.
    if (arguments.size() < 2) {
        err << Usage << std::endl;
        return 2;
    }
    std::optional<Json> jobs = ReadJobs(arguments[0], err);
    if (!jobs) {
        return 2;
    }
    const std::string& directory = arguments[1];
    std::error_code ec;
    // The error_code form reports a failure without throwing, which lets batch mode end with exit
    // code 2. An existing directory is no error.
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        err << fmt::format("qarn_xlate: cannot create output directory {}: {}", directory, ec.message()) << std::endl;
        return 2;
    }
    std::uint32_t succeeded = 0;
    std::uint32_t failed = 0;
    // A job that returns an error does not stop the ones after it. An empty array runs nothing and
    // exits with 0.
    for (const Json& job : *jobs) {
        std::optional<std::string> error;
        if (job.is_object()) {
            error = Translate(job, directory, step, err);
        } else {
            error = "ArgumentException: job is not a JSON object: " + ValueText(job);
        }
        if (!error) {
            succeeded++;
            continue;
        }
        failed++;
        // For a job that is no object the key is empty, since Member finds nothing in it.
        err << "【红】" << OneLine(KeyText(job)) << "：" << OneLine(*error) << std::endl;
    }
    out << "翻译 " << succeeded << " 成功，" << failed << " 失败" << std::endl;
    return failed != 0 ? 1 : 0;
}

// The next line without its end (LF, CR or CR LF); none at the end of input.
std::optional<std::string> ReadLine(std::istream& in) {
    std::string line;
    int c = in.get();
    // Only input that ends before any character gives none. An empty line gives an empty string,
    // so the caller can skip it without taking it for the end.
    if (c == std::char_traits<char>::eof()) {
        return std::nullopt;
    }
    while (c != std::char_traits<char>::eof()) {
        if (c == '\n') {
            return line;
        }
        if (c == '\r') {
            // The line feed of a CR LF pair is consumed here; left in place, it would read as an
            // extra empty line.
            if (in.peek() == '\n') {
                in.get();
            }
            return line;
        }
        line.push_back(static_cast<char>(c));
        c = in.get();
    }
    // The last line counts even when no line end follows it.
    return line;
}

int Serve(std::istream& in, std::ostream& out, std::ostream& err, const TranslateStep& step) {
    while (std::optional<std::string> line = ReadLine(in)) {
        if (line->empty()) {
            continue;
        }
        // This stays "?" when the request fails before its key is read, for example on malformed
        // JSON or a key that is not a string. A job without a key replies with an empty one.
        std::string key = "?";
        std::optional<std::string> error;
        try {
            const Json request = ParseJobText(*line);
            if (!request.is_object()) {
                Shader::ThrowArgument("request is not a JSON object");
            }
            // job points into request, so Translate has to run inside this block, while request is
            // alive.
            const Json* job = ObjectMember(request, "job");
            if (job == nullptr) {
                Shader::ThrowArgument("request without a \"job\" object");
            }
            const std::optional<std::string> directory = StringOf(request, "out");
            // The key is read before the check for "out", so that the failure reply for a missing
            // directory still names the job.
            key = StringOf(*job, "key").value_or("");
            if (!directory) {
                Shader::ThrowArgument("request without \"out\"");
            }
            // This form throws on failure, and the handler below reports it as an "IOException"
            // for this request alone.
            std::filesystem::create_directories(*directory);
            error = Translate(*job, *directory, step, err);
        } catch (...) {
            error = ErrorString(std::current_exception());
        }
        if (error) {
            // std::endl flushes each reply, so a client waiting on a pipe gets it before it sends
            // the next request.
            out << "fail " << OneLine(key) << " " << OneLine(*error) << std::endl;
        } else {
            out << "ok " << OneLine(key) << std::endl;
        }
    }
    return 0;
}

}  // namespace

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

int Main(const std::vector<std::string>& arguments) {
    return Main(arguments, std::cin, std::cout, std::cerr, TranslateWithTranslator);
}

int Main(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err,
         const TranslateStep& step) {
    // Serve mode needs "--serve" as the sole argument; everything else goes to Batch, which checks
    // the count.
    if (arguments.size() == 1 && arguments[0] == "--serve") {
        return Serve(in, out, err, step);
    }
    return Batch(arguments, out, err, step);
}

}  // namespace DorlXlate
