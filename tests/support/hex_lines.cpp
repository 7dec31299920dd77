/*
 * Writes each byte as two digits, high half first; a short last line still gets its newline.
 */
#include "support/hex_lines.h"

namespace mptest {

std::string HexLines(const uint8_t* p, size_t n) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
        if (i % 32 == 31 || i + 1 == n) out += '\n';
    }
    return out;
}

}  // namespace mptest
