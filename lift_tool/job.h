#pragma once
// The emit command: chunks over worker threads, chunk files and the results file.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lift_tool/chunk_file.h"
#include "lift_tool/emitter.h"
#include "lift_tool/job_file.h"
#include "lift_tool/result.h"

namespace job {

// Reads the job at job_path, emits every chunk on max(threads, 1) worker threads (no more than
// there are chunks) and writes the sorted result lines to results_path. The first function emission error stops the run
// ("chunk {number}: {message}"); the results file is then not written. A chunk file that cannot be written only shows
// in that chunk's result line.
Status run(const std::string& job_path, const std::string& results_path, uint64_t threads, RenameRetry retry = {});

// The state the workers of one run share.
struct Shared {
    const emit::Module& module;
    const std::vector<Chunk>& chunks;  // largest first
    RenameRetry retry;
    std::atomic<size_t> next{0};
    std::mutex error_mutex;
    std::optional<std::string> error;
    std::mutex lines_mutex;
    std::vector<std::string> lines;
};

// The body of one worker thread: takes chunks until none is left or the error slot is set.
void worker(Shared& shared, emit::Emitter& emitter);

// Chunks ordered by total range size, largest first, equal totals by number (stable).
std::vector<Chunk> schedule(std::vector<Chunk> chunks);

// The one-line JSON result of a chunk.
std::string result_line(const std::string& module_name, const Chunk& chunk, size_t bytes, const WriteOutcome& outcome,
                        double seconds, const emit::Stats& stats, const emit::Stats& unsupported);

}  // namespace job
