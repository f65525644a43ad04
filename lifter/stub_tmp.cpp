/*
 * Each function here rejects its instruction word at once with an error, and all but exception add
 * the word in eight hex digits to the text.
 */
#include "lifter/classes.h"
#include "lifter/lifter.h"
#include "lifter/text.h"
namespace lifter {
namespace detail {
Lifted dp_imm(uint32_t w, uint64_t) { return err_word("dp_imm", w); }
Lifted dp_reg(uint32_t w) { return err_word("dp_reg", w); }
Lifted exception(uint32_t, uint64_t) { return err("exception"); }
Lifted ldst_gpr(uint32_t w, uint64_t) { return err_word("ldst", w); }
Lifted ldst_simd(uint32_t w, uint64_t) { return err_word("ldst simd", w); }
}  // namespace detail
Lifted Lifter::system(uint32_t w) { return err_word("pstate/system", w); }
}  // namespace lifter
