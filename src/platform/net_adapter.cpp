/*
 * Walks the network class folder and stores the first usable hardware address as bare digits; out
 * is written on success alone.
 */
#include "platform/net_adapter.h"

#include <cctype>

#include "platform/file_io.h"

namespace mp {

bool FirstAdapterMac(std::string* out, const std::string& sysRoot) {
    std::vector<FolderEntry> entries;
    if (!ListFolder(sysRoot + "/class/net", &entries)) return false;
    for (const auto& e : entries) {
        if (e.name == "lo") continue;
        std::string addr;
        if (ReadFileText(sysRoot + "/class/net/" + e.name + "/address", &addr, 256) !=
            ReadResult::kOk)
            continue;
        std::string hex;
        for (char c : addr) {
            // Drops colons and the line end: "02:42:ac:11:00:02" becomes "0242AC110002".
            if (std::isxdigit(static_cast<unsigned char>(c)))
                hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // Longer link addresses and the all-zero one are passed over, and the search goes on.
        if (hex.size() != 12 || hex == "000000000000") continue;
        *out = hex;
        return true;
    }
    return false;
}

}  // namespace mp
