#include "tools/qarn_xlate/ThrowStack.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <typeinfo>

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>
#include <fmt/format.h>

namespace DorlXlate {

namespace {

struct Recorded {
    const void* Object = nullptr;
    boost::stacktrace::stacktrace Stack{0, 0};
};

constexpr std::size_t MaxFrames = 64;

// The last few throws on this thread: exceptions raised and caught while another unwinds do not
// push out the one a catch site asks for.
thread_local std::array<Recorded, 8> recorded;
thread_local std::size_t next = 0;
thread_local bool recording = false;

using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

ThrowFunction RealThrow() {
    static const ThrowFunction real = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

// The most derived object of failure: the address its throw was given.
const void* ObjectOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return dynamic_cast<const void*>(&e);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

std::string ThrownStack(const std::exception_ptr& failure) {
    const void* object = ObjectOf(failure);
    if (object == nullptr) {
        return "";
    }
    for (std::size_t i = 0; i < recorded.size(); i++) {
        const Recorded& r = recorded[(next + recorded.size() - 1 - i) % recorded.size()];
        if (r.Object != object) {
            continue;
        }
        std::string text;
        for (const boost::stacktrace::frame& frame : r.Stack) {
            std::string name = frame.name();
            if (name.empty()) {
                name = fmt::format("{}", frame.address());
            }
            const std::string file = frame.source_file();
            if (file.empty()) {
                text += fmt::format("   at {}\n", name);
            } else {
                text += fmt::format("   at {} in {}:{}\n", name, file, frame.source_line());
            }
        }
        return text;
    }
    return "";
}

void ForgetThrownStacks() { recorded.fill(Recorded{}); }

}  // namespace DorlXlate

// Every throw of the process passes here (this definition comes before the C++ runtime's), and
// records its stack while PELK_STACK is set.
namespace __cxxabiv1 {
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    using namespace DorlXlate;
    if (!recording && std::getenv("PELK_STACK") != nullptr) {
        recording = true;
        Recorded& r = recorded[next];
        next = (next + 1) % recorded.size();
        r.Object = object;
        r.Stack = boost::stacktrace::stacktrace(1, MaxFrames);
        recording = false;
    }
    const ThrowFunction real = RealThrow();
    if (real == nullptr) {
        std::abort();
    }
    real(object, type, destroy);
    std::abort();
}
}  // namespace __cxxabiv1
