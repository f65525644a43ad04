/*
 * Lifts each whole 32-bit word of a raw file on its own and writes one tab-separated line for it.
 * lift_words reads the input and parses the base before it opens the output, so a failure in
 * either leaves an existing output file untouched. Lines are built directly in the buffer of
 * BufferedFile, which is flushed between lines and once more at the end.
 */
#include "lift_tool/listing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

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

// An output file written through a buffer: text() is appended to, and the buffer goes out
// once it holds kBufferSize bytes.
class BufferedFile {
public:
    // The size is tested only after a line is added, so the buffer overshoots by up to one line;
    // the spare 4096 bytes usually save a reallocation.
    explicit BufferedFile(int fd) : fd_(fd) { buf_.reserve(kBufferSize + 4096); }
    // Closes without flushing: text not yet passed to flush() is lost.
    ~BufferedFile() { ::close(fd_); }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    std::string& text() { return buf_; }

    job::Status flush_if_full() { return buf_.size() >= kBufferSize ? flush() : job::ok_status(); }

    // The buffer is emptied even when the write fails, so the same text is never sent twice.
    job::Status flush() {
        auto st = job::write_all(fd_, buf_);
        buf_.clear();
        return st;
    }

private:
    int fd_;
    std::string buf_;
};

// Writes v in lowercase hexadecimal, at least min_digits (at most 16) digits, at to; gives the
// digit count.
size_t put_hex(char* to, uint64_t v, int min_digits) {
    // The two digits of each byte value.
    static constexpr std::array<char, 512> kPairs = [] {
        std::array<char, 512> out{};
        for (int b = 0; b < 256; ++b) {
            out[2 * b] = "0123456789abcdef"[b >> 4];
            out[2 * b + 1] = "0123456789abcdef"[b & 0xf];
        }
        return out;
    }();
    // Four bits per digit, rounded up: 0x1f3 has 9 bits and needs 3 digits. Zero needs 0, which
    // the clamp raises to 1.
    const int needed = (std::bit_width(v) + 3) / 4;
    const int n = std::clamp(std::max(needed, min_digits), 1, 16);
    int k = n;
    // Fills from the right, two digits a step: for 0x1f3 "f3" goes to positions 1 and 2, then the
    // odd digit "1" to position 0.
    for (; k >= 2; k -= 2) {
        std::memcpy(to + k - 2, &kPairs[2 * (v & 0xff)], 2);
        v >>= 8;
    }
    if (k == 1) to[0] = "0123456789abcdef"[v & 0xf];
    return static_cast<size_t>(n);
}

void append_hex(std::string& out, uint64_t v) {
    char digits[16];
    out.append(digits, put_hex(digits, v, 1));
}

}  // namespace

// "0x0x10" gives 0x10, but "0X10" fails, as only the lowercase prefix is removed.
job::Result<uint64_t> parse_base(std::string_view text) {
    while (text.substr(0, 2) == "0x") text.remove_prefix(2);
    return job::parse_u64(text, 16);
}

void append_listing_line(std::string& out, uint64_t addr, uint32_t word) {
    // Room for the longest case: 16 address digits, a tab, 8 word digits, a tab.
    char head[16 + 1 + 8 + 1];
    size_t h = put_hex(head, addr, 1);
    head[h++] = '\t';
    h += put_hex(head + h, word, 8);
    head[h++] = '\t';
    out.append(head, h);
    auto r = lifter::Lifter::lift(word, addr);
    if (!r.ok()) {
        out += "UNSUPPORTED\t";
        append_esc(out, r.error());
        out += '\n';
        return;
    }
    const lifter::Insn& insn = r.value();
    out += lifter::kind_name(insn.kind);
    out += '\t';
    append_esc(out, insn.code);
    out += '\t';
    // Any other target kind leaves the field empty. The tabs are written regardless, so a lifted
    // word always has six fields, an unsupported one four.
    if (insn.target.kind == lifter::InsnTarget::Direct)
        append_hex(out, insn.target.addr);
    else if (insn.target.kind == lifter::InsnTarget::Reg)
        out += insn.target.reg;
    if (insn.cond) {
        out += '\t';
        append_esc(out, *insn.cond);
        out += '\n';
    } else {
        out.append("\t\n", 2);
    }
}

std::string listing_line(uint64_t addr, uint32_t word) {
    std::string line;
    append_listing_line(line, addr, word);
    return line;
}

job::Status lift_words(const std::string& words_path, std::string_view base_text, const std::string& out_path) {
    auto bytes = job::read_file(words_path);
    if (!bytes) return job::fail(fmt::format("{}: {}", words_path, bytes.error()));
    auto base = parse_base(base_text);
    if (!base) return base.take_error();

    // open() takes a C string and would stop at the NUL, creating a file of a shorter name.
    if (out_path.find('\0') != std::string::npos)
        return job::fail(fmt::format("{}: file name contained an unexpected NUL byte", out_path));
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return job::fail(fmt::format("{}: {}", out_path, job::os_error_text(errno)));
    BufferedFile out(fd);

    const std::string& b = *bytes;
    // One to three bytes left over at the end get no line: 10 bytes give two.
    for (size_t i = 0; 4 * i + 4 <= b.size(); ++i) {
        uint32_t word = 0;
        for (int j = 3; j >= 0; --j) word = (word << 8) | static_cast<unsigned char>(b[4 * i + j]);
        const uint64_t addr = *base + 4 * static_cast<uint64_t>(i);
        append_listing_line(out.text(), addr, word);
        if (auto st = out.flush_if_full(); !st) return st;
    }
    return out.flush();
}

}  // namespace cli
