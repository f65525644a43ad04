#pragma once

#include <stdexcept>
#include <string>

namespace Spv::Generator {

// A failure of the module builder. Kind() names the failure class ("InvalidOperationException").
class BuilderException : public std::runtime_error {
public:
    BuilderException(std::string kind, const std::string& message)
        : std::runtime_error(message), kind_(std::move(kind)) {}

    const std::string& Kind() const { return kind_; }

    static BuilderException InvalidOperation(const std::string& message) {
        return BuilderException("InvalidOperationException", message);
    }

private:
    std::string kind_;
};

}  // namespace Spv::Generator
