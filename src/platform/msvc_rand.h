// The station's pseudo-random generator: the sequence of the C run-time library the station
// was built with (seed 1 until seeded), shared by the whole process. Serial numbers, random
// byte orders and the copy-compare test's random order depend on this exact sequence.
#pragma once

#include <cstdint>

namespace mp {
constexpr int kRandMax = 0x7FFF;
void Srand(uint32_t seed);
int Rand();
// The same sequence from a state of the calling thread alone, as the run-time library keeps
// it for every thread it starts: 1 when the thread starts, never shared. An engine thread
// draws from it so that every run on every port gets the same order, however many run at once.
int ThreadRand();
// The calling thread's generator state, to draw one stretch of ThreadRand values again.
uint32_t ThreadRandState();
void SetThreadRandState(uint32_t state);
}  // namespace mp
