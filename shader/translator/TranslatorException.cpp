/*
 * Turns a failure kind and a message into a thrown TranslatorException, and a caught exception
 * into one line of text for a report. The throw helpers choose the kind and hand their message to
 * the constructor, the two range helpers using the fixed texts instead. On the catching side,
 * DescribeFailure joins the kind's name to the first line of the message, so the rest of a longer
 * message stays reachable only through the exception itself.
 */
#include "shader/translator/TranslatorException.h"

#include <fmt/format.h>

namespace Vesmorn::Graphics::Shader {

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// kind with no name here. The returned views refer to string literals and stay valid for the whole
// run.
std::string_view FailureKindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::Argument: return "ArgumentException";
    case FailureKind::ArgumentOutOfRange: return "ArgumentOutOfRangeException";
    case FailureKind::IndexOutOfRange: return "IndexOutOfRangeException";
    case FailureKind::InvalidOperation: return "InvalidOperationException";
    case FailureKind::NotImplemented: return "NotImplementedException";
    case FailureKind::NotSupported: return "NotSupportedException";
    }
    // Reached only by a value outside the listed enumerators, such as one made by a cast. The text
    // matches the prefix DescribeFailure gives to exceptions of other types.
    return "Exception";
}

// The order matters: the base class is initialised first and copies the message, and only then is
// the parameter moved into message_. Moving it into the base instead would leave message_ empty or
// unspecified.
TranslatorException::TranslatorException(FailureKind kind, std::string message)
    : std::runtime_error(message), kind_(kind), message_(std::move(message)) {}

std::string ArgumentOutOfRangeMessage(std::string_view paramName) {
    return fmt::format("Specified argument was out of the range of valid values. (Parameter '{}')", paramName);
}

void ThrowArgument(std::string message) { throw TranslatorException(FailureKind::Argument, std::move(message)); }
void ThrowNotSupported(std::string message) {
    throw TranslatorException(FailureKind::NotSupported, std::move(message));
}
void ThrowInvalidOperation(std::string message) {
    throw TranslatorException(FailureKind::InvalidOperation, std::move(message));
}
void ThrowNotImplemented(std::string message) {
    throw TranslatorException(FailureKind::NotImplemented, std::move(message));
}
void ThrowIndexOutOfRange() {
    // The shared text is a string_view, which does not convert to std::string implicitly, hence
    // the explicit construction.
    throw TranslatorException(FailureKind::IndexOutOfRange, std::string(IndexOutOfRangeMessage));
}
void ThrowArgumentOutOfRange(std::string_view paramName) {
    throw TranslatorException(FailureKind::ArgumentOutOfRange, ArgumentOutOfRangeMessage(paramName));
}

namespace {
// Returns a view into the caller's text, not a copy, so the text must outlive the result. Text
// without a line feed comes back whole, and text that starts with one gives an empty view.
std::string_view FirstLine(std::string_view text) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) {
        return text;
    }
    std::string_view line = text.substr(0, end);
    // Removes the carriage return of a "\r\n" ending: "bad\r\nmore" is cut to "bad\r" and then to
    // "bad". The empty check comes first because back() on an empty view is undefined. A carriage
    // return in text that has no line feed is kept.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}
}  // namespace

std::string DescribeFailure(const TranslatorException& failure) {
    return fmt::format("{}: {}", failure.KindName(), FirstLine(failure.Message()));
}

std::string DescribeFailure(const std::exception& failure) {
    // Overloads are chosen by static type, so a handler that caught std::exception& lands here
    // even when the object is a TranslatorException. The cast looks at the real type and passes
    // such an object to the other overload, which keeps its kind. The pointer form yields null on
    // a mismatch instead of throwing.
    if (auto* typed = dynamic_cast<const TranslatorException*>(&failure)) {
        return DescribeFailure(*typed);
    }
    return fmt::format("Exception: {}", FirstLine(failure.what()));
}

}  // namespace Vesmorn::Graphics::Shader
