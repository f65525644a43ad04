#include "lifter/simd_dispatch.h"

#include "lifter/text.h"

namespace lifter {

// Until the families are lifted every word of the class is refused.
Text simd_dispatch(uint32_t word) { return err_word("fp/simd", word); }

}  // namespace lifter
