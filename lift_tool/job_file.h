#pragma once
// The job file: whitespace-separated records, one per line, applied in file order.

#include <string>
#include <vector>

#include "lift_tool/module.h"
#include "lift_tool/result.h"

namespace job {

struct Job {
    emit::Module module;
    std::vector<Chunk> chunks;  // in file order
};

// Reads the job file at path (as typed; relative paths inside it are relative to the working
// directory). Stops at the first error, returning its message.
Result<Job> read(const std::string& path);

}  // namespace job
