#pragma once
// Text helpers shared by the job reader, the listing and the results file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace job {

// JSON string literal of text (UTF-8 passed through): quotes, backslashes and newlines are
// escaped with a backslash, every other control character below U+0020 as \u00xx.
std::string json_str(std::string_view text);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);

// bytes with every maximal ill-formed UTF-8 subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Splits valid UTF-8 text at runs of Unicode White_Space; empty pieces are dropped.
std::vector<std::string_view> split_whitespace(std::string_view text);

// text without leading and trailing Unicode White_Space (text must be valid UTF-8).
std::string_view trim_whitespace(std::string_view text);

// "0x" + lowercase hexadecimal without leading zeros + "ull".
std::string hex_literal(uint64_t value);
// Appends hex_literal(value) to out.
void append_hex_literal(std::string& out, uint64_t value);
// Appends value in lowercase hexadecimal without leading zeros (fmt's "{:x}").
void append_hex(std::string& out, uint64_t value);
// Appends value in decimal (fmt's "{}").
void append_dec(std::string& out, uint64_t value);

}  // namespace job

namespace cli {

// Makes text safe for one tab-separated line: backslash, newline and tab become \\, \n and \t.
std::string esc(std::string_view text);

// Appends esc(text) to out.
void append_esc(std::string& out, std::string_view text);

}  // namespace cli
