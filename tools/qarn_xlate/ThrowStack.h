#pragma once
// Stacks of throw sites. While PELK_STACK is set in the environment, every exception thrown in the
// process records the stack of its throw site (the recording costs nothing otherwise); a catch site
// asks for the stack of the failure it holds.
#include <exception>
#include <string>

namespace DorlXlate {

// The stack recorded when failure was thrown on this thread, one line "   at <function> in
// <file>:<line>" per frame from the throw site outward; empty when none was recorded.
std::string ThrownStack(const std::exception_ptr& failure);

// Drops the stacks recorded on this thread.
void ForgetThrownStacks();

}  // namespace DorlXlate
