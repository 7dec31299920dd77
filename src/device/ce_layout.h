// Chip-enable (CE) layout of a drive's flash array: one channel mask per CE 0..7, bit n (0..3)
// set when channel n of that CE holds a chip. The CE layout step of the engine and the channel
// and CE enable dialog both judge layouts with these checks.
#pragma once

#include <cstdint>

constexpr int kCeMaskCount = 8;

// The masks of the flash-ID table of a 1024-byte flash information reply: an entry counts as a
// chip when its first byte is not 0 and its second byte is not FFh.
void BuildChannelMasks(const uint8_t* reply1024, uint32_t masks[kCeMaskCount]);

// 1 when the CEs that hold chips share one layout, or one CE differs from CE 0 in a way the
// firmware balances (a subset of CE 0's channels from the allowed table); else 0.
int IsCEMaskConsistent(const uint32_t masks[kCeMaskCount]);
// 1 when every populated CE has CE 0's layout with two or four channels (the IntelL06B
// firmware supports no other); else 0.
int IsCEMaskSupported(const uint32_t masks[kCeMaskCount]);
// 1 when every CE is empty or has all four channels.
int IsCEMask4CH(const uint32_t masks[kCeMaskCount]);
