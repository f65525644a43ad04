// The shared fixture's text helpers, compiled into this test program too.
#include "spirv_codegen/CodeGenFixture.cpp"
