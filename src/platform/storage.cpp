#include "platform/storage.h"

#include <cctype>
#include <cstdlib>

namespace mp {

bool SameDisk(const DiskDescription& a, const DiskDescription& b) {
    return !a.identity.empty() && a.identity == b.identity && a.serial == b.serial;
}

SenseInfo DecodeSense(const uint8_t* sense, uint32_t length) {
    SenseInfo info;
    if (!sense || length < 2) return info;
    const uint8_t code = sense[0] & 0x7F;
    if (code == 0x70 || code == 0x71) {
        // Fixed format: SAT puts the ATA ERROR and STATUS in the information field.
        if (length < 3) return info;
        info.valid = true;
        info.senseKey = sense[2] & 0x0F;
        if (length > 13) {
            info.asc = sense[12];
            info.ascq = sense[13];
        }
        if (length > 6 && info.asc == 0x00 && info.ascq == 0x1D) {
            info.ataValid = true;
            info.ataError = sense[3];
            info.ataStatus = sense[4];
        }
    } else if (code == 0x72 || code == 0x73) {
        // Descriptor format: walk the descriptors for the ATA status return (09h).
        if (length < 4) return info;
        info.valid = true;
        info.senseKey = sense[1] & 0x0F;
        info.asc = sense[2];
        info.ascq = sense[3];
        uint32_t total = length >= 8 ? 8u + sense[7] : length;
        if (total > length) total = length;
        uint32_t pos = 8;
        while (pos + 2 <= total) {
            const uint8_t type = sense[pos];
            const uint32_t len = 2u + sense[pos + 1];
            if (type == 0x09 && pos + 14 <= total) {
                info.ataValid = true;
                info.ataError = sense[pos + 3];
                info.ataStatus = sense[pos + 13];
                break;
            }
            pos += len;
        }
    }
    return info;
}

static bool StripDevicePrefix(const std::string& path, std::string* rest) {
    if (path.size() < 4) return false;
    const bool slashes = (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    if (!slashes || path[2] != '.' || (path[3] != '\\' && path[3] != '/')) return false;
    *rest = path.substr(4);
    return true;
}

bool ParseLetterPath(const std::string& path, char* letter) {
    std::string rest;
    if (!StripDevicePrefix(path, &rest) || rest.size() != 2 || rest[1] != ':') return false;
    if (!std::isalpha(static_cast<unsigned char>(rest[0]))) return false;
    *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    return true;
}

bool ParsePhysicalDrivePath(const std::string& path, int* number) {
    std::string rest;
    static const char kName[] = "physicaldrive";
    if (!StripDevicePrefix(path, &rest) || rest.size() <= sizeof(kName) - 1) return false;
    for (size_t i = 0; i < sizeof(kName) - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(rest[i])) != kName[i]) return false;
    int value = 0;
    for (size_t i = sizeof(kName) - 1; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i])) || value > 9999) return false;
        value = value * 10 + (rest[i] - '0');
    }
    *number = value;
    return true;
}

}  // namespace mp
