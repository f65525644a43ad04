// Direct branches and calls: goto, tail call, dispatch, and the setjmp-guarded call.

#include <iterator>

#include <fmt/format.h>

#include "lift_tool/emitter.h"
#include "lift_tool/text.h"

namespace emit {

namespace {
// The attribute makes the compiler emit a real tail call or reject the code, so chains of jumps
// between emitted functions do not grow the host stack.
constexpr const char* kTailCall = "__attribute__((musttail)) return";
}

void jump_append(std::string& out, uint64_t target, size_t index, Range range, const std::set<uint64_t>& starts,
                 std::string_view exit_prefix, const FlagContext& fc, CallRecord& rec) {
    // A jump inside the function leaves nothing behind: the flags stay in F and exit_prefix is not
    // written.
    if (range.holds(target)) {
        out += "goto L_";
        job::append_hex(out, target);
        out += ';';
        return;
    }
    // Publishes the local flags before leaving. This has to come ahead of the tail call, since
    // nothing after that return would run.
    if (fc.local && fc.plan && index < fc.plan->exits.size() && fc.plan->exits[index]) {
        out += "c->nzcv = fnz_";
        out += *fc.plan->exits[index];
        out += "(&F); ";
    }
    out += exit_prefix;
    if (starts.count(target)) {
        rec.callees.insert(target);
        out += kTailCall;
        out += " f_";
        job::append_hex(out, target);
        out += "(c);";
        return;
    }
    // The target is no known function start, so it travels in c->pc, which must be set before
    // rt_dispatch is entered.
    ++rec.external_branches;
    out += "c->pc = ";
    job::append_hex_literal(out, target);
    out += "; ";
    out += kTailCall;
    out += " rt_dispatch(c);";
}

std::string jump(uint64_t target, size_t index, Range range, const std::set<uint64_t>& starts,
                 std::string_view exit_prefix, const FlagContext& fc, CallRecord& rec) {
    std::string out;
    jump_append(out, target, index, range, starts, exit_prefix, fc, rec);
    return out;
}

void Emitter::call_append(std::string& out, uint64_t target, uint64_t site, std::string_view full_save,
                          std::string_view after_call, std::string_view after_setjmp, std::string_view reduced_save,
                          CallRecord& rec) {
    // Tested before the function starts, so a setjmp target that is also a known function still
    // gets the guarded form.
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
        // The callee runs only when plat_jmp_save gives zero; a later non-zero return skips it,
        // and both paths go on to the fence and after_setjmp. A call at 0x1000 uses the buffer
        // sj_1000 and sets x[30] to 0x1004. The buffer is declared by Emitter::parts from the site
        // recorded in rec.
        fmt::format_to(
            std::back_inserter(out),
            "c->x[30] = {}; {}rt_setjmp_arm(c, &sj_{:x}); if (!plat_jmp_save(&sj_{:x})) {{ {} }} RT_CPU_FENCE(c);{}",
            job::hex_literal(site + 4), full_save, site, site, inner, after_setjmp);
        return;
    }
    out += "c->x[30] = ";
    job::append_hex_literal(out, site + 4);
    out += "; ";
    if (module.starts.count(target)) {
        rec.callees.insert(target);
        // The full save is needed only when the two texts differ and reads_temps holds for the
        // callee. Equal texts settle the choice without asking reads_temps.
        const std::string_view save = full_save == reduced_save || !reads_temps(target) ? reduced_save : full_save;
        out += save;
        out += "f_";
        job::append_hex(out, target);
        out += "(c);";
        out += after_call;
        return;
    }
    ++rec.external_calls;
    // Nothing is known here about the code behind an external target, so the reduced save is not
    // considered.
    out += full_save;
    out += "c->pc = ";
    job::append_hex_literal(out, target);
    out += "; rt_dispatch(c);";
    out += after_call;
}

std::string Emitter::call(uint64_t target, uint64_t site, std::string_view full_save, std::string_view after_call,
                          std::string_view after_setjmp, std::string_view reduced_save, CallRecord& rec) {
    std::string out;
    call_append(out, target, site, full_save, after_call, after_setjmp, reduced_save, rec);
    return out;
}

}  // namespace emit
