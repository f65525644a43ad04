/*
 * Turns the text of a job file into a Job. read() checks that the whole file is UTF-8, cuts it
 * into lines and gives each to read_line, which picks a handler by the first token. The handlers
 * share one Reader and change its Job in place, so record order matters: a chunk line uses the
 * module name and output directory in force when it is met. Some records replace what an earlier
 * one set, others add to it. The first error ends the reading and the partly filled Job is
 * dropped.
 */
#include "lift_tool/job_file.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "lift_tool/files.h"
#include "lift_tool/numbers.h"
#include "lift_tool/text.h"

namespace job {

namespace {

using Tokens = std::vector<std::string_view>;

// Reading state: the module being built and the settings in force at the current line.
struct Reader {
    // A reference, so the string must outlive the Reader; the parameter of read() does.
    const std::string& path;
    Job job;
    std::string outdir;
    std::map<std::string, size_t> chunk_paths;  // path -> chunk number, to refuse repeats

    Error malformed(std::string_view keyword) const {
        return fail(fmt::format("{}: {} record has too few operands", path, keyword));
    }
};

// The parser's own error is dropped for message, so a bad patch set is reported as just "patch
// set", without token or path.
Result<size_t> decimal(std::string_view token, const char* message) {
    auto r = parse_u64(token, 10);
    if (!r) return fail(message);
    return static_cast<size_t>(*r);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// UTF-8 bytes after the first of a character have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while
// 'a' (0x61) gives 0x40.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// The path of an image or outdir line: the rest of the line after its keyword token and one
// separator byte, trimmed. A separator of more than one byte would be cut inside itself.
Result<std::string> path_operand(const Reader& rd, std::string_view line, std::string_view keyword) {
    // The pointer difference is valid only because keyword is a view into line. With two leading
    // blanks, "image" starts at 2 and after is 7. Working on the line and not on the tokens keeps
    // blanks inside a path.
    const size_t after = static_cast<size_t>(keyword.data() - line.data()) + keyword.size();
    if (after + 1 < line.size() && is_continuation_byte(line[after + 1]))
        return fail(fmt::format("{}: {} record cuts its path inside a multi-byte character", rd.path, keyword));
    // after is at most line.size(), so substr cannot throw; a keyword alone gives an empty rest,
    // refused next.
    const std::string_view rest = trim_whitespace(line.substr(after));
    if (rest.empty()) return fail(fmt::format("{}: {} record has no path", rd.path, keyword));
    if (has_nul(rest)) return fail(fmt::format("{}: {} path holds a NUL byte", rd.path, keyword));
    return std::string(rest);
}

// Tokens are name, base and end, the last two in hexadecimal. A later module line replaces these
// three fields but does not rename chunks already read.
Status read_module(Reader& rd, const Tokens& t) {
    if (t.size() < 4) return rd.malformed(t[0]);
    if (has_nul(t[1])) return fail(fmt::format("{}: module name holds a NUL byte", rd.path));
    auto base = hexs(t[2]);
    if (!base) return base.take_error();
    auto end = hexs(t[3]);
    if (!end) return end.take_error();
    rd.job.module.name = std::string(t[1]);
    rd.job.module.base = *base;
    rd.job.module.end = *end;
    return ok_status();
}

// Replaces the image with the file's content, read while the line is handled, so a missing file
// stops the job here.
Status read_image(Reader& rd, std::string_view line, const Tokens& t) {
    auto path = path_operand(rd, line, t[0]);
    if (!path) return path.take_error();
    auto bytes = read_file(*path);
    if (!bytes) return fail(fmt::format("{}: {}", *path, bytes.error()));
    const std::string& b = *bytes;
    // Only whole words count: a file of 10 bytes gives 2 words and its last 2 bytes are left out.
    std::vector<uint32_t> words(b.size() / 4);
    for (size_t k = 0; k < words.size(); ++k) {
        uint32_t w = 0;
        // Goes from the highest byte down, so words are little-endian on every host: bytes 78 56
        // 34 12 become 0x12345678.
        for (int j = 3; j >= 0; --j) w = (w << 8) | static_cast<unsigned char>(b[4 * k + j]);
        words[k] = w;
    }
    rd.job.module.image = std::move(words);
    return ok_status();
}

Status read_outdir(Reader& rd, std::string_view line, const Tokens& t) {
    auto path = path_operand(rd, line, t[0]);
    if (!path) return path.take_error();
    rd.outdir = std::move(*path);
    return ok_status();
}

// Reads every token of t from index first on as a hexadecimal number.
Result<std::vector<uint64_t>> hex_list(const Tokens& t, size_t first) {
    std::vector<uint64_t> out;
    for (size_t k = first; k < t.size(); ++k) {
        auto v = hexs(t[k]);
        if (!v) return v.take_error();
        out.push_back(*v);
    }
    return out;
}

// "hooks all" makes the set absent, which means every function. "hooks" with no operand stores an
// empty set, which is not the same thing. "all" counts only as the sole operand; beside others it
// is read as a number and fails.
Status read_hooks(Reader& rd, const Tokens& t) {
    if (t.size() == 2 && t[1] == "all") {
        rd.job.module.hooks.reset();
        return ok_status();
    }
    auto list = hex_list(t, 1);
    if (!list) return list.take_error();
    // emplace discards the set of an earlier hooks line, unlike starts and setjmp lines, which add
    // up.
    rd.job.module.hooks.emplace(list->begin(), list->end());
    return ok_status();
}

// Several lines of one keyword merge, and a repeated address has no effect.
Status add_to_set(std::set<uint64_t>& set, const Tokens& t) {
    auto list = hex_list(t, 1);
    if (!list) return list.take_error();
    set.insert(list->begin(), list->end());
    return ok_status();
}

// Two forms: site, set, words; or site, set, "cave", cave address, words. In "patch 1000 2 cave
// 2000 d65f03c0" the words start at token 5, without a cave at token 4. A cave with no words
// passes here and is refused by Emitter::replacements.
Status read_patch(Reader& rd, const Tokens& t) {
    if (t.size() < 4) return rd.malformed(t[0]);
    const bool cave = t[3] == "cave";
    if (cave && t.size() < 5) return rd.malformed(t[0]);
    auto site = hexs(t[1]);
    if (!site) return site.take_error();
    auto set = decimal(t[2], "patch set");
    if (!set) return set.take_error();
    emit::Alt alt;
    size_t first_word = 4;
    if (cave) {
        auto at = hexs(t[4]);
        if (!at) return at.take_error();
        alt.cave = *at;
        first_word = 5;
    }
    auto words = hex_list(t, first_word);
    if (!words) return words.take_error();
    for (uint64_t w : *words) alt.words.push_back(static_cast<uint32_t>(w));
    // Alternatives of one site collect in file order, several of them possibly for the same set.
    rd.job.module.patches[*site].emplace_back(*set, std::move(alt));
    return ok_status();
}

// A chunk is a number and any count of start:end ranges, kept in the order given. The module and
// outdir lines must come first, as the path is fixed here.
Status read_chunk(Reader& rd, const Tokens& t) {
    if (t.size() < 2) return rd.malformed(t[0]);
    auto number = decimal(t[1], "chunk number");
    if (!number) return number.take_error();
    Chunk chunk;
    chunk.number = *number;
    std::set<uint64_t> starts;  // each function once: a repeat would define it twice in one file
    for (size_t k = 2; k < t.size(); ++k) {
        const size_t colon = t[k].find(':');
        if (colon == std::string_view::npos) return fail("chunk range");
        // For "1000:1040" this reads 1000 and the code below 1040. An empty side fails in hexs,
        // and so does a second colon, which ends up in the end part.
        auto start = hexs(t[k].substr(0, colon));
        if (!start) return start.take_error();
        auto end = hexs(t[k].substr(colon + 1));
        if (!end) return end.take_error();
        if (!starts.insert(*start).second)
            return fail(fmt::format("{}: chunk {} lists the function at {:x} twice", rd.path, chunk.number, *start));
        chunk.ranges.emplace_back(*start, *end);
    }
    // Four digits are a minimum width: number 7 of module "main" gives main_0007.c, number 12345
    // gives main_12345.c.
    const std::string file = fmt::format("{}_{:04}.c", rd.job.module.name, chunk.number);
    chunk.path = join_path(rd.outdir, file);
    // Two chunks of one path would have two workers write one file through one temporary name.
    auto [it, fresh] = rd.chunk_paths.emplace(chunk.path, chunk.number);
    // emplace leaves an existing entry as it is, so it->second is still the number of the earlier
    // chunk.
    if (!fresh)
        return fail(fmt::format("{}: chunks {} and {} both write {}", rd.path, it->second, chunk.number, chunk.path));
    rd.job.chunks.push_back(std::move(chunk));
    return ok_status();
}

Status read_resolved(Reader& rd, const Tokens& t) {
    if (t.size() < 2) return rd.malformed(t[0]);
    // Targets are parsed before the site, so if both are bad the message names the target. With
    // only a site the list is empty, and the site still gets an entry.
    auto targets = hex_list(t, 2);
    if (!targets) return targets.take_error();
    auto site = hexs(t[1]);
    if (!site) return site.take_error();
    // A second line for the same site replaces its targets instead of adding to them.
    rd.job.module.resolved[*site] = std::move(*targets);
    return ok_status();
}

Status read_computed(Reader& rd, const Tokens& t) {
    if (t.size() < 2) return rd.malformed(t[0]);
    auto site = hexs(t[1]);
    if (!site) return site.take_error();
    rd.job.module.computed.insert(*site);
    return ok_status();
}

// The last value given for a site wins.
Status read_spin(Reader& rd, const Tokens& t) {
    if (t.size() < 3) return rd.malformed(t[0]);
    auto site = hexs(t[1]);
    if (!site) return site.take_error();
    auto value = hexs(t[2]);
    if (!value) return value.take_error();
    rd.job.module.spin[*site] = *value;
    return ok_status();
}

// Operands in order: local_regs, callee_saved, saved_min_uses, skip_temp_stores, and a last one
// that must be "0". The module is changed only after all of them have been checked.
Status read_opts(Reader& rd, const Tokens& t) {
    if (t.size() < 6) return rd.malformed(t[0]);
    auto local_regs = decimal(t[1], "opts");
    if (!local_regs) return local_regs.take_error();
    auto saved_min_uses = decimal(t[3], "opts");
    if (!saved_min_uses) return saved_min_uses.take_error();
    if (t[5] != "0") return fail("inline leaves are not supported here (gen.py --inline-leaves)");
    emit::Module& m = rd.job.module;
    m.local_regs = *local_regs;
    // Only the exact token "1" switches a flag on; "true" or "01" switches it off.
    m.callee_saved = t[2] == "1";
    m.saved_min_uses = *saved_min_uses;
    m.skip_temp_stores = t[4] == "1";
    return ok_status();
}

Status read_line(Reader& rd, std::string_view line) {
    const Tokens t = split_whitespace(line);
    // Blank lines are skipped here, so every handler may use t[0] without a check.
    if (t.empty()) return ok_status();
    const std::string_view kw = t[0];
    emit::Module& m = rd.job.module;
    if (kw == "module") return read_module(rd, t);
    if (kw == "image") return read_image(rd, line, t);
    if (kw == "outdir") return read_outdir(rd, line, t);
    if (kw == "hooks") return read_hooks(rd, t);
    if (kw == "starts") return add_to_set(m.starts, t);
    if (kw == "setjmp") return add_to_set(m.setjmp, t);
    if (kw == "patch") return read_patch(rd, t);
    if (kw == "chunk") return read_chunk(rd, t);
    if (kw == "resolved") return read_resolved(rd, t);
    if (kw == "computed") return read_computed(rd, t);
    if (kw == "spin") return read_spin(rd, t);
    if (kw == "opts") return read_opts(rd, t);
    return fail(fmt::format("{}: unknown record {}", rd.path, kw));
}

}  // namespace

Result<Job> read(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return fail(fmt::format("{}: {}", path, bytes.error()));
    if (!valid_utf8(*bytes)) return fail(fmt::format("{}: stream did not contain valid UTF-8", path));

    Reader rd{path, {}, {}, {}};
    std::string_view text = *bytes;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        // On a last line without a newline nl is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto st = read_line(rd, line);
        if (!st) return st.take_error();
    }
    emit::Module& m = rd.job.module;
    // Done after the last line because starts records may be spread over the file. The set
    // iterates in ascending order without duplicates, which gives start_list its order.
    m.start_list.assign(m.starts.begin(), m.starts.end());
    // rd.job is a member, not a local variable, so without std::move the whole image would be
    // copied.
    return std::move(rd.job);
}

}  // namespace job
