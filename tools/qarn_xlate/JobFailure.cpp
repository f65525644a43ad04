/*
 * Turns a held exception into a kind name and a message by rethrowing it through one chain of
 * handlers that the three public functions share.
 */
#include "tools/qarn_xlate/JobFailure.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "shader/translator/TranslatorException.h"

namespace DorlXlate {

namespace {

struct Described {
    std::string Kind;
    std::string Message;
};

// The pointer must hold an exception, since rethrowing a null one is undefined. The specific
// handlers stand before std::exception, a base of several of them, which would otherwise report
// those as plain "Exception".
Described Describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Vesmorn::Graphics::Shader::TranslatorException& e) {
        return {std::string(e.KindName()), e.Message()};
    } catch (const IoException& e) {
        return {"IOException", e.what()};
    } catch (const std::filesystem::filesystem_error& e) {
        return {"IOException", e.what()};
    } catch (const JsonTextException& e) {
        return {"JsonException", e.what()};
    } catch (const nlohmann::json::exception& e) {
        return {"JsonException", e.what()};
    } catch (const std::exception& e) {
        return {"Exception", e.what()};
    } catch (...) {
        return {"Exception", "unknown failure"};
    }
}

}  // namespace

std::string FailureKindName(const std::exception_ptr& failure) { return Describe(failure).Kind; }

std::string FailureMessage(const std::exception_ptr& failure) { return Describe(failure).Message; }

std::string ErrorString(const std::exception_ptr& failure) {
    Described d = Describe(failure);
    const std::size_t end = d.Message.find('\n');
    // "bad value\nmore" of kind "JsonException" gives "JsonException: bad value"; a message
    // without a line feed stays whole.
    if (end != std::string::npos) {
        d.Message.resize(end);
    }
    return d.Kind + ": " + d.Message;
}

}  // namespace DorlXlate
