/*
 * Makes the key pairs on the first request and keeps them for the life of the process, with
 * call_once guarding against two threads making them together. A failed step aborts the program,
 * so no test runs on a half-filled station folder.
 */
#include "support/signing_keys.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/file_io.h"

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
    // index must be 0 to 2.
    return g_pairs[index];
}

void PutTestKeys(const std::string& home) {
    const sim::TestKeyPair pairs[3] = {TestKeyPair(0), TestKeyPair(1), TestKeyPair(2)};
    if (!sim::WriteKeyFolders(home, pairs)) abort();
}

void PutSignedStagePieces(const std::string& home) {
    const std::string folder = home + "/Firmware/4810/OriginalFW/";
    std::string boot(0x3600, '\0');
    // Since 13 is odd, the pattern takes all 256 byte values before it repeats.
    for (size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<char>(i * 13);
    const std::string dram(0x1000, '\x5A');
    if (!mp::MakeFolders(folder) ||
        !mp::WriteFileBytes(folder + "BootISP4810.bin", boot.data(), boot.size()) ||
        !mp::WriteFileBytes(folder + "DRAMSET7300.bin", dram.data(), dram.size()))
        abort();
}

}  // namespace mptest
