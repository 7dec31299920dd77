#include "support/signing_keys.h"

#include <cstdlib>
#include <mutex>

namespace mptest {

namespace {
sim::TestKeyPair g_pairs[3];
std::once_flag g_made;
}  // namespace

const sim::TestKeyPair& TestKeyPair(int index) {
    std::call_once(g_made, [] {
        for (auto& pair : g_pairs)
            if (!sim::MakeTestKeyPair(&pair)) abort();
    });
    return g_pairs[index];
}

void PutTestKeys(const std::string& home) {
    const sim::TestKeyPair pairs[3] = {TestKeyPair(0), TestKeyPair(1), TestKeyPair(2)};
    if (!sim::WriteKeyFolders(home, pairs)) abort();
}

}  // namespace mptest
