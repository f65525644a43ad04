#pragma once
// Chunk C files: composition of the text and write-if-changed through a temporary file.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace job {

struct ChunkText {
    std::string module_name;
    size_t number = 0;
    std::vector<std::string> functions;  // in range order
    std::set<uint64_t> callees;
    bool uses_patches = false;
    bool uses_setjmp = false;
};

// The whole chunk file: marker line, includes, prototypes, functions.
std::string compose(const ChunkText& chunk);
// The part of the chunk file before its functions (chunk.functions is not read): the file is
// this head, the functions apart by a blank line, and a final newline.
std::string compose_head(const ChunkText& chunk);

struct WriteOutcome {
    bool written = false;
    std::optional<std::string> error;
};

struct RenameRetry {
    int attempts = 120;
    std::chrono::milliseconds pause{250};
};

// Replaces the file at path by text unless it already holds exactly text. The text goes to
// ".{name}.{pid}.tmp" beside path first and is renamed onto path; a failing rename is retried
// (retry.attempts in all, with retry.pause after each failure) and the temporary file removed
// after the last. Errors never throw: they come back in the outcome.
WriteOutcome write_if_changed(const std::string& path, const std::string& text, RenameRetry retry = {});
// write_if_changed with text given as the concatenation of parts.
WriteOutcome write_if_changed(const std::string& path, std::span<const std::string_view> parts, RenameRetry retry = {});

}  // namespace job
