#pragma once
// Failures of a job outside the translator, and the one-line error string of any failure.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace DorlXlate {

// A file could not be read or written ("IOException").
class IoException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Job text the JSON parser is not handed: a NUL byte, nesting too deep ("JsonException").
class JsonTextException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kind name of a failure: the translator's kinds as it names them, "IOException",
// "JsonException" for JSON parsing and access, "Exception" for anything else.
std::string FailureKindName(const std::exception_ptr& failure);
// The full message of a failure.
std::string FailureMessage(const std::exception_ptr& failure);
// "<kind>: <message up to its first line feed>" (a carriage return before it stays).
std::string ErrorString(const std::exception_ptr& failure);

}  // namespace DorlXlate
