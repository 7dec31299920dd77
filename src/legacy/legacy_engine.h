// The older engine's thread: picks the job the record asks for (or the MP sequence), runs its
// steps in order until the first failure and ends every run in one end block that lights the
// tester lamps, writes the daily log, stops the owner's port timer, counts the result, shows the
// result text and publishes the port's codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/legacy_engine_record.h"

// The engine thread's procedure; sets Done as its last action. Returns 0.
int TY6395Thread(TY6395Test* t);

// The allocator of the full set-up's image copies (tests install one that fails).
using LegacyImageAllocator = uint8_t* (*)(size_t bytes);
void SetLegacyImageAllocator(LegacyImageAllocator allocator);  // nullptr: new (nothrow)
