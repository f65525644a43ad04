#include "lift_tool/job.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <thread>

#include <malloc.h>

#include <fmt/format.h>

#include "lift_tool/files.h"
#include "lift_tool/text.h"

namespace job {

namespace {

uint64_t total_size(const Chunk& chunk) {
    uint64_t total = 0;
    for (const auto& [start, end] : chunk.ranges) total += end - start;
    return total;
}

std::string stats_object(const emit::Stats& stats) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, count] : stats.counts) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format("{}: {}", json_str(name), count);
    }
    out += "}";
    return out;
}

void store_error(Shared& shared, std::string message) {
    std::lock_guard lock(shared.error_mutex);
    shared.error = std::move(message);  // the last error stored is the one reported
}

bool error_set(Shared& shared) {
    std::lock_guard lock(shared.error_mutex);
    return shared.error.has_value();
}

}  // namespace

std::vector<Chunk> schedule(std::vector<Chunk> chunks) {
    std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) {
        const uint64_t ta = total_size(a), tb = total_size(b);
        if (ta != tb) return ta > tb;
        return a.number < b.number;
    });
    return chunks;
}

std::string result_line(const std::string& module_name, const Chunk& chunk, size_t bytes, const WriteOutcome& outcome,
                        double seconds, const emit::Stats& stats, const emit::Stats& unsupported) {
    const std::string error = outcome.error ? json_str(*outcome.error) : std::string("null");
    return fmt::format("{{\"module\": {}, \"number\": {}, \"file\": {}, \"functions\": {}, \"bytes\": {}, "
                       "\"written\": {}, \"error\": {}, \"seconds\": {:.4f}, \"stats\": {}, \"unsupported\": {}}}",
                       json_str(module_name), chunk.number, json_str(lossy_utf8(file_name(chunk.path))),
                       chunk.ranges.size(), bytes, outcome.written ? "true" : "false", error, seconds,
                       stats_object(stats), stats_object(unsupported));
}

void worker(Shared& shared, emit::Emitter& emitter) {
    // The functions of the chunk, apart by a blank line and with the final newline: the file
    // is the head and this text. Its storage is kept from chunk to chunk.
    std::string body;
    for (;;) {
        const size_t index = shared.next.fetch_add(1);
        if (index >= shared.chunks.size()) return;
        if (error_set(shared)) return;
        const Chunk& chunk = shared.chunks[index];

        const auto began = std::chrono::steady_clock::now();
        emitter.stats.clear();
        emitter.unsupported.clear();
        emitter.uses_patches = false;
        emitter.uses_setjmp = false;

        ChunkText text;
        text.module_name = shared.module.name;
        text.number = chunk.number;
        body.clear();
        // Room for the text at once (about 15 bytes of C per byte of code): growing it step by
        // step would copy it and touch fresh memory at each step. Only touched pages cost.
        body.reserve(static_cast<size_t>(std::min<uint64_t>(total_size(chunk), uint64_t{1} << 20) * 24));
        for (size_t f = 0; f < chunk.ranges.size(); ++f) {
            if (f > 0) body += "\n\n";
            if (auto st = emitter.function_append(body, chunk.ranges[f].first, chunk.ranges[f].second, text.callees);
                !st) {
                store_error(shared, fmt::format("chunk {}: {}", chunk.number, st.error()));
                return;
            }
        }
        body.push_back('\n');
        text.uses_patches = emitter.uses_patches;
        text.uses_setjmp = emitter.uses_setjmp;

        const std::string head = compose_head(text);
        const std::array<std::string_view, 2> parts{head, body};
        const WriteOutcome outcome = write_if_changed(chunk.path, parts, shared.retry);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
        std::string line = result_line(shared.module.name, chunk, head.size() + body.size(), outcome, elapsed.count(),
                                       emitter.stats, emitter.unsupported);
        std::lock_guard lock(shared.lines_mutex);
        shared.lines.push_back(std::move(line));
    }
}

Status run(const std::string& job_path, const std::string& results_path, uint64_t threads, RenameRetry retry) {
    // The per-function and per-chunk buffers come and go all run long: keeping freed memory
    // (no trimming, no mappings of their own for big blocks) spares the page faults of mapping
    // it again.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    auto job = read(job_path);
    if (!job) return job.take_error();
    const std::vector<Chunk> chunks = schedule(std::move(job->chunks));
    Shared shared{job->module, chunks, retry, {}, {}, {}, {}, {}};

    // Workers beyond the number of chunks would find nothing to take; not starting them keeps
    // a huge thread operand from spending its time creating idle threads.
    const uint64_t count = std::max<uint64_t>(std::min<uint64_t>(threads, chunks.size()), 1);
    if (count == 1) {
        // One worker runs on this thread: it allocates from the main heap, where the memory of
        // reading the job is already mapped.
        emit::Emitter emitter(shared.module);
        worker(shared, emitter);
    } else {
        std::vector<std::jthread> pool;
        try {
            for (uint64_t k = 0; k < count; ++k)
                pool.emplace_back([&shared] {
                    emit::Emitter emitter(shared.module);
                    worker(shared, emitter);
                });
        } catch (const std::system_error& ex) {
            store_error(shared, fmt::format("cannot start a worker thread: {}", ex.what()));
        }
        // Leaving the scope joins every started worker.
    }
    if (shared.error) return fail(*shared.error);

    std::sort(shared.lines.begin(), shared.lines.end());
    std::string results;
    for (size_t k = 0; k < shared.lines.size(); ++k) {
        if (k > 0) results.push_back('\n');
        results += shared.lines[k];
    }
    results.push_back('\n');
    if (auto st = write_file(results_path, results); !st) return fail(fmt::format("{}: {}", results_path, st.error()));
    return ok_status();
}

}  // namespace job
