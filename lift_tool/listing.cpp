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

}  // namespace

job::Result<uint64_t> parse_base(std::string_view text) {
    while (text.substr(0, 2) == "0x") text.remove_prefix(2);
    return job::parse_u64(text, 16);
}

std::string listing_line(uint64_t addr, uint32_t word) {
    auto r = lifter::Lifter::lift(word, addr);
    if (!r.ok()) return fmt::format("{:x}\t{:08x}\tUNSUPPORTED\t{}\n", addr, word, esc(r.error()));
    const lifter::Insn& insn = r.value();
    std::string target;
    if (insn.target.kind == lifter::InsnTarget::Direct)
        target = fmt::format("{:x}", insn.target.addr);
    else if (insn.target.kind == lifter::InsnTarget::Reg)
        target = insn.target.reg;
    return fmt::format("{:x}\t{:08x}\t{}\t{}\t{}\t{}\n", addr, word, lifter::kind_name(insn.kind),
                       esc(insn.code), target, esc(insn.cond.value_or("")));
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
    for (size_t i = 0; 4 * i + 4 <= b.size(); ++i) {
        uint32_t word = 0;
        for (int j = 3; j >= 0; --j) word = (word << 8) | static_cast<unsigned char>(b[4 * i + j]);
        const uint64_t addr = *base + 4 * static_cast<uint64_t>(i);
        if (auto st = out.write(listing_line(addr, word)); !st) return st;
    }
    return out.flush();
}

}  // namespace cli
