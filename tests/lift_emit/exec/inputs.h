/* Inputs of the execution test, shared by the guest and the host harness. */
enum { kInputs = 10, kResults = 9 };
static const long kIn[kInputs][3] = {
    {0, 0, 0},
    {1, 2, 3},
    {7, 3, 5},
    {-5, 9, -100},
    {27, 27, 1},
    {4, 6, 2},
    {100, -1, 50},
    {-1, -1, -1},
    {0x7fffffffffffffffL, 1, 2},
    {-0x7fffffffffffffffL - 1, 3, 0x123456789L},
};
