/*
 * Quotes, validates, repairs and splits UTF-8 text, and formats integers and tab-separated fields.
 * Splitting and trimming share a decoder that does not check its input, so the text must be well
 * formed first: valid_utf8 tests for that, and lossy_utf8 turns arbitrary bytes into text that
 * passes the test. The pieces they return are views into the caller's buffer, which has to outlive
 * them. The append functions extend a string the caller owns, while hex_literal and esc wrap them
 * around a fresh one. Nothing is kept between calls.
 */
#include "lift_tool/text.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace job {

std::string json_str(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\n': out += "\\n"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (u < 0x20)
                out += fmt::format("\\u{:04x}", u);
            else
                out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

namespace {

// Decodes the code point at text[i] (valid UTF-8 assumed) and advances i past it.
char32_t next_code_point(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int len = b0 < 0x80 ? 1 : b0 < 0xe0 ? 2 : b0 < 0xf0 ? 3 : 4;
    // A sequence cut off by the end of text is shortened to the bytes left, so the loop below
    // cannot read past the view. The caller must ensure i < text.size().
    if (i + len > text.size()) len = static_cast<int>(text.size() - i);
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += len;
    return cp;
}

bool is_white_space(char32_t cp) {
    if (cp >= 0x09 && cp <= 0x0d) return true;
    if (cp >= 0x2000 && cp <= 0x200a) return true;
    switch (cp) {
    case 0x20:
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000: return true;
    default: return false;
    }
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // The bound is tested before the byte is read, so a sequence truncated at the end of the input
    // counts as malformed.
    auto cont = [&](size_t k) { return k < n && (byte(k) & 0xc0) == 0x80; };
    while (i < n) {
        const unsigned b0 = byte(i);
        if (b0 < 0x80) {
            ++i;
        } else if (b0 >= 0xc2 && b0 <= 0xdf) {
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (b0 >= 0xe0 && b0 <= 0xef) {
            if (!cont(i + 1) || !cont(i + 2)) return false;
            const unsigned b1 = byte(i + 1);
            if (b0 == 0xe0 && b1 < 0xa0) return false;   // overlong
            if (b0 == 0xed && b1 >= 0xa0) return false;  // surrogate
            i += 3;
        } else if (b0 >= 0xf0 && b0 <= 0xf4) {
            if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
            const unsigned b1 = byte(i + 1);
            if (b0 == 0xf0 && b1 < 0x90) return false;   // overlong
            if (b0 == 0xf4 && b1 >= 0x90) return false;  // past U+10FFFF
            i += 4;
        } else {
            // Stray continuation bytes (0x80 to 0xbf), the lead bytes 0xc0 and 0xc1, which could
            // only start overlong forms, and 0xf5 and above end up here.
            return false;
        }
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        // A len of 0 marks a byte that cannot start a sequence.
        size_t len = 0;
        unsigned lo = 0x80, hi = 0xbf;  // allowed range of the second byte
        if (b0 >= 0xc2 && b0 <= 0xdf)
            len = 2;
        else if (b0 >= 0xe0 && b0 <= 0xef)
            len = 3, lo = b0 == 0xe0 ? 0xa0 : 0x80, hi = b0 == 0xed ? 0x9f : 0xbf;
        else if (b0 >= 0xf0 && b0 <= 0xf4)
            len = 4, lo = b0 == 0xf0 ? 0x90 : 0x80, hi = b0 == 0xf4 ? 0x8f : 0xbf;
        // k counts the bytes of the sequence accepted so far, the lead byte included; it stops at
        // the first byte out of range or at the end of input.
        size_t k = 1;
        while (k < len && i + k < n) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xbf)) break;
            ++k;
        }
        if (len != 0 && k == len)
            out.append(bytes.substr(i, len));
        else
            out += "\xef\xbf\xbd";
        // A broken sequence is skipped only up to the offending byte, which is then examined
        // afresh: e2 82 41 stops with k = 2, gives one U+FFFD, and 41 still comes out as "A".
        // Since k is at least 1, the loop always advances.
        i += len == 0 ? 1 : k;
    }
    return out;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    // Start of the piece being collected, or npos between pieces; this is why a run of several
    // blanks yields no empty pieces.
    size_t piece = std::string_view::npos;
    while (i < text.size()) {
        const size_t at = i;
        const char32_t cp = next_code_point(text, i);
        if (is_white_space(cp)) {
            if (piece != std::string_view::npos) out.push_back(text.substr(piece, at - piece));
            piece = std::string_view::npos;
        } else if (piece == std::string_view::npos) {
            piece = at;
        }
    }
    if (piece != std::string_view::npos) out.push_back(text.substr(piece));
    return out;
}

std::string_view trim_whitespace(std::string_view text) {
    // The value text.size() means that no visible character has been found yet, since a real start
    // is always smaller.
    size_t first = text.size();
    size_t last = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = i;
        if (!is_white_space(next_code_point(text, i))) {
            if (first == text.size()) first = at;
            // i is already past the code point here, so last is an exclusive end and a multibyte
            // final character is kept whole.
            last = i;
        }
    }
    if (first == text.size()) return {};
    return text.substr(first, last - first);
}

void append_hex(std::string& out, uint64_t value) {
    char digits[16];
    size_t k = sizeof digits;
    // Digits are filled in from the back of the buffer, lowest first. Testing after the body makes
    // zero print as "0"; 16 digits hold any 64-bit value.
    do {
        digits[--k] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    out.append(digits + k, sizeof digits - k);
}

void append_dec(std::string& out, uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    char digits[20];
    size_t k = sizeof digits;
    do {
        digits[--k] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(digits + k, sizeof digits - k);
}

void append_hex_literal(std::string& out, uint64_t value) {
    out += "0x";
    append_hex(out, value);
    out += "ull";
}

std::string hex_literal(uint64_t value) {
    std::string out;
    append_hex_literal(out, value);
    return out;
}

}  // namespace job

namespace cli {

namespace {

// Nonzero when one of the eight bytes of block is a backslash, newline or tab.
uint64_t has_escaped_byte(uint64_t block) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    // Nonzero exactly when x has a zero byte: 0x00 - 1 borrows to 0xff, whose top bit survives the
    // masks. A borrow may also flag a byte above a real zero, so the result tells whether there is
    // a match, not where.
    auto zero_byte = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    return zero_byte(block ^ (kOnes * '\\')) | zero_byte(block ^ (kOnes * '\n')) | zero_byte(block ^ (kOnes * '\t'));
}

}  // namespace

// text must not view out's own storage, because appending may reallocate it while data is still
// being read.
void append_esc(std::string& out, std::string_view text) {
    const char* const data = text.data();
    const size_t n = text.size();
    size_t run = 0;  // start of the characters not yet copied
    size_t i = 0;
    while (i < n) {
        // Blocks of eight without a character to escape are skipped whole.
        if (n - i >= 8) {
            uint64_t block;
            // memcpy allows an unaligned read, and the byte order is irrelevant because only the
            // presence of a match is asked for.
            std::memcpy(&block, data + i, 8);
            if (!has_escaped_byte(block)) {
                i += 8;
                continue;
            }
        }
        // Reached for a block with a match or for a tail under eight bytes; both are scanned one
        // character at a time.
        const size_t stop = std::min(n, i + 8);
        for (; i < stop; ++i) {
            const char ch = data[i];
            if (ch != '\\' && ch != '\n' && ch != '\t') continue;
            // The plain characters before the escape are copied in one go: for "ab\tc" this
            // appends "ab", then the escape, and run moves to "c".
            out.append(data + run, i - run);
            out += ch == '\\' ? "\\\\" : ch == '\n' ? "\\n" : "\\t";
            run = i + 1;
        }
    }
    out.append(data + run, n - run);
}

std::string esc(std::string_view text) {
    std::string out;
    append_esc(out, text);
    return out;
}

}  // namespace cli
