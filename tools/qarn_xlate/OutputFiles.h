#pragma once
// Output files replaced whole: each is written under a temporary name in its folder, created
// exclusively, and renamed into place after the old name is unlinked. Nothing is ever written
// through a link, and a reader (or a killed run) sees no file, the old whole file or the new one.
#include <cstdint>
#include <span>
#include <string>

namespace DorlXlate {

// The folder of a job's files: the output directory (as given, links followed) and below it the
// folder components of the key, each opened without following links.
class OutputFolder {
public:
    // Opens the folder of key below directory; key holds no ".." component (checked by the caller).
    // Empty and "." components stay in place. A component that is a link or no folder raises an
    // IOException naming it.
    OutputFolder(const std::string& directory, const std::string& key);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Replaces the file named by the key's last component followed by suffix with bytes; failures
    // raise an IOException and leave the old file.
    void Write(const char* suffix, std::span<const std::uint8_t> bytes) const;

private:
    int fd_ = -1;
    std::string shown_;  // the folder's path, for messages
    std::string leaf_;   // the key's last component
};

// Replaces the file at path (its folder reached as the path says) with bytes, in the same way.
void ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace DorlXlate
