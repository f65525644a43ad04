/*
 * Looks up argument types by position and frees a program's trees early.
 */
#include "shader/structured_ir/StructuredProgramInfo.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

AggregateType StructuredFunction::GetArgumentType(int index) const {
    const int inCount = static_cast<int>(InArguments.size());
    if (index >= 0 && index < inCount) {
        return InArguments[static_cast<std::size_t>(index)];
    }
    // With 2 inputs and 1 output, index 2 gives output 0. A negative index would also pass the
    // upper bound, hence its own test.
    const int outIndex = index - inCount;
    if (index >= 0 && outIndex < static_cast<int>(OutArguments.size())) {
        return OutArguments[static_cast<std::size_t>(outIndex)];
    }
    ThrowIndexOutOfRange();
}

void StructuredProgramInfo::DisposeTrees() const {
    Functions.clear();
    Functions.shrink_to_fit();
    Arena.reset();
}

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
