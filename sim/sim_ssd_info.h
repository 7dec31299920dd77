// What the SSD Information dialog reads of a simulated drive beyond the production data: the
// chip version, the IO setting page (F0 C4), the identity text of the stored ISP and the
// tester's own version pages.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct DriveConfig;

struct SsdInfoConfig {
    int chipVersion = 1;  // byte 0 of the chip-version register (1: AB)
    // The IO setting page: eight ODT and driving words; echo answers the command block
    // (firmware without the command).
    bool ioEcho = false;
    uint16_t ioWords[8] = {0x0004, 0x0000, 0x0005, 0x000B, 0x0002, 0x0002, 0x0004, 0x0008};
    // Real ISP version in ISP page 0 when the stored CID block has none.
    std::string ispVersion = "ISPSIM01";
    // The test board's date page (F0 FA 01): year byte and four date characters.
    uint8_t boardYear = 79;
    std::string boardDate = "0612";
    // The test board's version page (F0 04): the text at 404.
    std::string boardVersion = "TB-1.02.003";
};

// The keys of a bench drive section:
//   CHIPVERSION=<n>             chip-version register byte 0 [1]
//   IOSETTING=ECHO | <8 hex words>  the F0 C4 reply [0004 0000 0005 000B 0002 0002 0004 0008]
//   ISPVERSION=<8 chars>        real ISP version of ISP page 0 when the CID block has none
//   BOARDDATE=<year byte>/<4 chars>  the test board's date page [79/0612]
//   BOARDVERSION=<text>         the test board's version text [TB-1.02.003]
bool ParseSsdInfoKeys(const std::string& file, const std::string& section, DriveConfig* config,
                      std::string* error);

}  // namespace sim
