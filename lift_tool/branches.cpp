// Direct branches and calls: goto, tail call, dispatch, and the setjmp-guarded call.

#include <fmt/format.h>

#include "lift_tool/emitter.h"
#include "lift_tool/text.h"

namespace emit {

namespace {
constexpr const char* kTailCall = "__attribute__((musttail)) return";
}

std::string jump(uint64_t target, size_t index, Range range, const std::set<uint64_t>& starts,
                 std::string_view exit_prefix, const FlagContext& fc, CallRecord& rec) {
    if (range.holds(target)) return fmt::format("goto L_{:x};", target);
    std::string publish;
    if (fc.local && fc.plan && index < fc.plan->exits.size() && fc.plan->exits[index])
        publish = fmt::format("c->nzcv = fnz_{}(&F); ", *fc.plan->exits[index]);
    if (starts.count(target)) {
        rec.callees.insert(target);
        return fmt::format("{}{}{} f_{:x}(c);", publish, exit_prefix, kTailCall, target);
    }
    ++rec.external_branches;
    return fmt::format("{}{}c->pc = {}; {} rt_dispatch(c);", publish, exit_prefix, job::hex_literal(target), kTailCall);
}

std::string Emitter::call(uint64_t target, uint64_t site, std::string_view full_save, std::string_view after_call,
                          std::string_view after_setjmp, std::string_view reduced_save, CallRecord& rec) {
    const std::string ret = job::hex_literal(site + 4);
    if (module.setjmp.count(target)) {
        rec.add_setjmp_site(site);
        ++rec.setjmp_calls;
        uses_setjmp = true;
        std::string inner;
        if (module.starts.count(target)) {
            rec.callees.insert(target);
            inner = fmt::format("f_{:x}(c);", target);
        } else {
            inner = fmt::format("c->pc = {}; rt_dispatch(c);", job::hex_literal(target));
        }
        return fmt::format(
            "c->x[30] = {}; {}rt_setjmp_arm(c, &sj_{:x}); if (!plat_jmp_save(&sj_{:x})) {{ {} }} RT_CPU_FENCE(c);{}",
            ret, full_save, site, site, inner, after_setjmp);
    }
    if (module.starts.count(target)) {
        rec.callees.insert(target);
        const std::string_view save = full_save == reduced_save || !reads_temps(target) ? reduced_save : full_save;
        return fmt::format("c->x[30] = {}; {}f_{:x}(c);{}", ret, save, target, after_call);
    }
    ++rec.external_calls;
    return fmt::format("c->x[30] = {}; {}c->pc = {}; rt_dispatch(c);{}", ret, full_save, job::hex_literal(target),
                       after_call);
}

}  // namespace emit
