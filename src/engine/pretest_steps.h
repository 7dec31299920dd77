// The controller's pretest verdict as text: "/0x13,Too Much Bad!" and its kind.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the text of a pretest failure code into out (always terminated); codes without a text
// of their own give "/0x%02X,Unknow Fail".
void FormatPretestFailText(uint8_t code, char* out, size_t size);

// The pretest result byte that means too many bad blocks; the check dumps the bad-plane map.
constexpr uint8_t kPretestTooMuchBad = 0x13;
