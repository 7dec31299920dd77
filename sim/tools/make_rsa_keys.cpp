// Writes three fresh test key pairs under <station folder>/RSAKey/A, B and C (the private
// files owner-only). Used to give a sample or test station the keys of its signed-firmware
// mode; the keys are never printed.
#include <cstdio>
#include <cstring>

#include "sim/test_keys.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <station folder>\n", argv[0]);
        return 2;
    }
    sim::TestKeyPair pairs[3];
    for (auto& pair : pairs)
        if (!sim::MakeTestKeyPair(&pair)) {
            fprintf(stderr, "cannot make a key pair\n");
            return 1;
        }
    const bool ok = sim::WriteKeyFolders(argv[1], pairs);
    for (auto& pair : pairs) memset(pair.privateKey, 0, sizeof pair.privateKey);
    if (!ok) {
        fprintf(stderr, "cannot write the key files under %s/RSAKey\n", argv[1]);
        return 1;
    }
    return 0;
}
