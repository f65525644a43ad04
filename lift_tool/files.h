#pragma once
// Whole-file reads and writes with the system's error texts, and the few path operations the
// job runner needs. Error results carry the system error text alone; callers add the path.

#include <span>
#include <string>
#include <string_view>

#include "lift_tool/result.h"

namespace job {

// "{description} (os error {code})" for a system error number.
std::string os_error_text(int code);

// The whole file as bytes.
Result<std::string> read_file(const std::string& path);

// Creates or truncates path (mode 0666 before the umask) and writes bytes whole.
Status write_file(const std::string& path, std::string_view bytes);
// write_file of the concatenation of parts.
Status write_file(const std::string& path, std::span<const std::string_view> parts);

// Renames from onto to, replacing to.
Status rename_file(const std::string& from, const std::string& to);

// Removes path; errors are reported, callers may ignore them.
Status remove_file(const std::string& path);

// dir joined with name: name alone when dir is empty or name is absolute.
std::string join_path(std::string_view dir, std::string_view name);

// The last component of path (the text after the last "/").
std::string_view file_name(std::string_view path);

// path with its last component replaced by name.
std::string with_file_name(std::string_view path, std::string_view name);

// Writes bytes to fd whole, retrying interrupted and short writes.
Status write_all(int fd, std::string_view bytes);

}  // namespace job
