#pragma once
// The lift-words listing: every 32-bit word of a raw file lifted on its own, one line per word.

#include <cstdint>
#include <string>
#include <string_view>

#include "lift_tool/result.h"

namespace cli {

// The base operand: every leading "0x" removed, the rest read as hexadecimal.
job::Result<uint64_t> parse_base(std::string_view text);

// Appends the listing line (with its newline) of word at addr to out.
void append_listing_line(std::string& out, uint64_t addr, uint32_t word);

// One listing line (with its newline) for word at addr.
std::string listing_line(uint64_t addr, uint32_t word);

// Reads words_path, lifts each word as if loaded at base_text and writes out_path through a
// 1 MiB buffer. Lines already flushed stay in out_path when a later write fails.
job::Status lift_words(const std::string& words_path, std::string_view base_text, const std::string& out_path);

}  // namespace cli
