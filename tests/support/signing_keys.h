// Three RSA test key pairs, made once per test program (key generation is slow) and written
// into a station folder as its RSAKey/A, B and C key files.
#pragma once

#include <string>

#include "sim/test_keys.h"

namespace mptest {

const sim::TestKeyPair& TestKeyPair(int index);  // 0 A, 1 B, 2 C
void PutTestKeys(const std::string& home);
// The pieces that only the signed stages take, into the station's OriginalFW folder: a boot
// piece of the largest size the signed pretest holds (0x3600 bytes) and the DRAM settings.
void PutSignedStagePieces(const std::string& home);

}  // namespace mptest
