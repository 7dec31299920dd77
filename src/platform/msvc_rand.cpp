/*
 * Steps a 32-bit linear congruential state, one shared by the process and one for each thread, and
 * returns bits 16 to 30 of it.
 */
#include "platform/msvc_rand.h"

#include <atomic>

namespace mp {
namespace {
std::atomic<uint32_t> g_holdrand{1};
thread_local uint32_t t_holdrand = 1;
}  // namespace

void Srand(uint32_t seed) { g_holdrand.store(seed); }

int Rand() {
    uint32_t cur = g_holdrand.load(), next;
    // A failed exchange reloads cur, so no two callers share a step.
    do {
        next = cur * 214013u + 2531011u;
    } while (!g_holdrand.compare_exchange_weak(cur, next));
    // From state 1, next is 2745024 and the result is 41.
    return static_cast<int>((next >> 16) & 0x7FFF);
}

int ThreadRand() {
    t_holdrand = t_holdrand * 214013u + 2531011u;
    return static_cast<int>((t_holdrand >> 16) & 0x7FFF);
}

uint32_t ThreadRandState() { return t_holdrand; }

void SetThreadRandState(uint32_t state) { t_holdrand = state; }
}  // namespace mp
