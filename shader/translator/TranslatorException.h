#pragma once
// The translator's typed failure: one exception type that carries the kind of
// failure (named as job errors name it) and an English message.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Vesmorn::Graphics::Shader {

enum class FailureKind {
    Argument,            // "ArgumentException"
    ArgumentOutOfRange,  // "ArgumentOutOfRangeException"
    IndexOutOfRange,     // "IndexOutOfRangeException"
    InvalidOperation,    // "InvalidOperationException"
    NotImplemented,      // "NotImplementedException"
    NotSupported,        // "NotSupportedException"
};

// "ArgumentException", "NotSupportedException", ...
std::string_view FailureKindName(FailureKind kind);

class TranslatorException : public std::runtime_error {
public:
    TranslatorException(FailureKind kind, std::string message);

    FailureKind Kind() const { return kind_; }
    std::string_view KindName() const { return FailureKindName(kind_); }
    // The full English message (what() returns the same text).
    const std::string& Message() const { return message_; }

private:
    FailureKind kind_;
    std::string message_;
};

// Message texts of the standard range failures.
inline constexpr std::string_view IndexOutOfRangeMessage = "Index was outside the bounds of the array.";
// "Specified argument was out of the range of valid values. (Parameter '<name>')"
std::string ArgumentOutOfRangeMessage(std::string_view paramName);

[[noreturn]] void ThrowArgument(std::string message);
[[noreturn]] void ThrowNotSupported(std::string message);
[[noreturn]] void ThrowInvalidOperation(std::string message);
[[noreturn]] void ThrowNotImplemented(std::string message);
[[noreturn]] void ThrowIndexOutOfRange();
[[noreturn]] void ThrowArgumentOutOfRange(std::string_view paramName);

// "<Kind>: <first line of message>" (the line ends at the first '\n' or "\r\n").
std::string DescribeFailure(const TranslatorException& failure);
// Any exception: a TranslatorException as above, anything else as
// "Exception: <first line of what()>".
std::string DescribeFailure(const std::exception& failure);

}  // namespace Vesmorn::Graphics::Shader
