// Test key pairs for signed firmware: fresh RSA-2048 pairs in the key-file form the signing
// library takes (public.bin = the modulus, private.bin = the private exponent, 256 bytes each,
// big-endian; public exponent 65537). Made at build or test time for the sample station and
// the tests; no private key is ever kept in the repository.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct TestKeyPair {
    uint8_t publicKey[256];
    uint8_t privateKey[256];
};

// A new pair; false when the key could not be made.
bool MakeTestKeyPair(TestKeyPair* out);

// Writes folder/RSAKey/<A|B|C>/public.bin and private.bin for the three pairs, creating the
// folders; the private files are owner-only (0600). False on the first failure.
bool WriteKeyFolders(const std::string& folder, const TestKeyPair pairs[3]);

}  // namespace sim
