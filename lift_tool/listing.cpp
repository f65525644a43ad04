#include "lift_tool/listing.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lift_tool/files.h"
#include "lift_tool/numbers.h"
#include "lift_tool/text.h"
#include "lifter/lifter.h"

namespace cli {

namespace {

constexpr size_t kBufferSize = 1 << 20;

// An output file written through a fixed-size buffer.
class BufferedFile {
public:
    explicit BufferedFile(int fd) : fd_(fd) { buf_.reserve(kBufferSize); }
    ~BufferedFile() { ::close(fd_); }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    job::Status write(std::string_view bytes) {
        if (buf_.size() + bytes.size() > kBufferSize) {
            if (auto st = flush(); !st) return st;
        }
        if (bytes.size() >= kBufferSize) return job::write_all(fd_, bytes);
        buf_.append(bytes);
        return job::ok_status();
    }

    job::Status flush() {
        auto st = job::write_all(fd_, buf_);
        buf_.clear();
        return st;
    }

private:
    int fd_;
    std::string buf_;
};

void append_hex(std::string& out, uint64_t v, int min_digits) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v & 0xf];
        v >>= 4;
    } while (v != 0);
    for (; n < min_digits; ++n) digits[n] = '0';
    while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

job::Result<uint64_t> parse_base(std::string_view text) {
    while (text.substr(0, 2) == "0x") text.remove_prefix(2);
    return job::parse_u64(text, 16);
}

void append_listing_line(std::string& out, uint64_t addr, uint32_t word) {
    append_hex(out, addr, 1);
    out.push_back('\t');
    append_hex(out, word, 8);
    out.push_back('\t');
    auto r = lifter::Lifter::lift(word, addr);
    if (!r.ok()) {
        out += "UNSUPPORTED\t";
        append_esc(out, r.error());
        out.push_back('\n');
        return;
    }
    const lifter::Insn& insn = r.value();
    out += lifter::kind_name(insn.kind);
    out.push_back('\t');
    append_esc(out, insn.code);
    out.push_back('\t');
    if (insn.target.kind == lifter::InsnTarget::Direct)
        append_hex(out, insn.target.addr, 1);
    else if (insn.target.kind == lifter::InsnTarget::Reg)
        out += insn.target.reg;
    out.push_back('\t');
    if (insn.cond) append_esc(out, *insn.cond);
    out.push_back('\n');
}

std::string listing_line(uint64_t addr, uint32_t word) {
    std::string line;
    append_listing_line(line, addr, word);
    return line;
}

job::Status lift_words(const std::string& words_path, std::string_view base_text,
                       const std::string& out_path) {
    auto bytes = job::read_file(words_path);
    if (!bytes) return job::fail(fmt::format("{}: {}", words_path, bytes.error()));
    auto base = parse_base(base_text);
    if (!base) return base.take_error();

    if (out_path.find('\0') != std::string::npos)
        return job::fail(fmt::format("{}: file name contained an unexpected NUL byte", out_path));
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return job::fail(fmt::format("{}: {}", out_path, job::os_error_text(errno)));
    BufferedFile out(fd);

    const std::string& b = *bytes;
    std::string line;
    for (size_t i = 0; 4 * i + 4 <= b.size(); ++i) {
        uint32_t word = 0;
        for (int j = 3; j >= 0; --j) word = (word << 8) | static_cast<unsigned char>(b[4 * i + j]);
        const uint64_t addr = *base + 4 * static_cast<uint64_t>(i);
        line.clear();
        append_listing_line(line, addr, word);
        if (auto st = out.write(line); !st) return st;
    }
    return out.flush();
}

}  // namespace cli
