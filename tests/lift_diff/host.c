/* The native side's calls into the lifted cases: the case code and data mapped at their guest
   addresses, the lifted functions registered with the run-time, and one call per case kind. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "cpu.h"
#include "simd.h"

/* Gives the driver an entry point per case kind: the arguments go into the registers of the one
   shared cpu, enter runs the function at the address, and a result is read back from x0 or v0.
   lifted_setup must run before the first call, since it registers the functions and maps the
   images. Registers that neither enter nor its caller sets are not reset between calls here. */
extern const LiftedFn lifted_fns[];
extern const unsigned lifted_fn_count;

static void fail(const char* what, uint64_t at) {
    fprintf(stderr, "lifted cases: %s at 0x%llx\n", what, (unsigned long long)at);
    abort();
}
static Cpu cpu;
static uint8_t guest_stack[1 << 20] __attribute__((aligned(16)));

static void map_file(uint64_t at, const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) fail("cannot open the image file", at);
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* Rounds up to whole pages: 5000 bytes give 8192. An empty file still gets one page below,
       because mmap refuses a length of 0. */
    size_t len = ((size_t)size + 4095) & ~(size_t)4095;
    void* p = mmap((void*)(uintptr_t)at, len ? len : 4096, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    /* MAP_FIXED_NOREPLACE fails rather than replace a mapping already there, so any other address
       ends the run. */
    if (p != (void*)(uintptr_t)at) fail("cannot map the guest address", at);
    if (fread(p, 1, (size_t)size, f) != (size_t)size) fail("cannot read the image file", at);
    fclose(f);
}

void lifted_setup(void) {
#ifdef PATCH_SETS_ON
    static const unsigned sets_on[] = PATCH_SETS_ON;
    for (unsigned i = 0; i < sizeof sets_on / sizeof sets_on[0]; ++i) rt_patch_on[sets_on[i]] = 1;
#endif
    rt_set_functions(lifted_fns, lifted_fn_count);
    map_file(TEXT_BASE, CODE_FILE);
    map_file(DATA_BASE, DATA_FILE);
}

static void enter(uint64_t addr) {
    cpu.sp = (uint64_t)(uintptr_t)(guest_stack + sizeof guest_stack);
    cpu.x[30] = 0;
    cpu.pc = addr;
    cpu.nzcv = 0;
    rt_dispatch(&cpu);
}
uint64_t lifted_call_i(uint64_t addr, uint64_t a, uint64_t b, uint64_t c) {
    cpu.x[0] = a, cpu.x[1] = b, cpu.x[2] = c;
    enter(addr);
    return cpu.x[0];
}
double lifted_call_d(uint64_t addr, double a, double b, double c) {
    cpu.v[0] = rt_bits64(a), cpu.v[1] = rt_bits64(b), cpu.v[2] = rt_bits64(c);
    enter(addr);
    return rt_f64((uint64_t)cpu.v[0]);
}
float lifted_call_s(uint64_t addr, float a, float b, float c) {
    cpu.v[0] = rt_bits32(a), cpu.v[1] = rt_bits32(b), cpu.v[2] = rt_bits32(c);
    enter(addr);
    return rt_f32((uint32_t)cpu.v[0]);
}
void lifted_call_p(uint64_t addr, uint8_t* out, const uint8_t* a, const uint8_t* b, uint64_t n) {
    /* Host pointers go in unchanged as guest addresses, as both share one address space. */
    cpu.x[0] = (uint64_t)(uintptr_t)out, cpu.x[1] = (uint64_t)(uintptr_t)a, cpu.x[2] = (uint64_t)(uintptr_t)b;
    cpu.x[3] = n;
    enter(addr);
}
