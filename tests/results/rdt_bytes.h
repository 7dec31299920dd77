// Synthetic self-test records and CID pages for the result-page tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace mptest {

struct RdtTestEntry {
    int block = 0, page = 0, reason = 0, eccBits = 0, ce = 0, channel = 0;
    uint32_t timeTenths = 0;
    int plane = 0, mode = 1, lun = 0, slcLoop = 0xFF, tlcLoop = 0xFF;
};

inline void PutLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record of bytes with the "RDT" signature, the counts and the entries (ECC, then program,
// then erase, in the order given).
inline std::vector<uint8_t> RdtRecordBytes(uint32_t bytes, uint8_t flags, int ecc, int program,
                                           int erase, const std::vector<RdtTestEntry>& entries,
                                           uint32_t runTenths = 36125, int temperature = 61) {
    std::vector<uint8_t> r(bytes, 0);
    PutLe(&r[0], runTenths, 4);
    PutLe(&r[4], static_cast<uint32_t>(ecc), 2);
    PutLe(&r[6], static_cast<uint32_t>(program), 2);
    PutLe(&r[8], static_cast<uint32_t>(erase), 2);
    PutLe(&r[10], static_cast<uint32_t>(ecc + program + erase), 2);
    std::memcpy(&r[12], "RDT", 3);
    r[15] = flags;
    r[31] = static_cast<uint8_t>(temperature);
    for (size_t i = 0; i < entries.size() && 64 + 32 * (i + 1) <= bytes; ++i) {
        uint8_t* f = &r[64 + 32 * i];
        const RdtTestEntry& e = entries[i];
        PutLe(f + 2, static_cast<uint32_t>(e.block), 2);
        PutLe(f + 4, static_cast<uint32_t>(e.page), 2);
        f[6] = static_cast<uint8_t>(e.reason);
        f[7] = static_cast<uint8_t>(e.eccBits);
        f[8] = static_cast<uint8_t>(e.ce);
        f[9] = static_cast<uint8_t>(e.channel);
        PutLe(f + 10, e.timeTenths, 4);
        f[16] = static_cast<uint8_t>(e.plane);
        PutLe(f + 22, static_cast<uint32_t>(e.mode), 2);
        f[24] = static_cast<uint8_t>(e.lun);
        f[26] = static_cast<uint8_t>(e.slcLoop);
        f[27] = static_cast<uint8_t>(e.tlcLoop);
    }
    return r;
}

// A CID page with the RDT settings the tests use.
inline std::vector<uint8_t> RdtCidBytes(int temperature = 85, bool retry = false) {
    std::vector<uint8_t> c(2048, 0);
    c[392] = 0x10;  // thermal throttling
    c[403] = 3;
    c[404] = 7;
    PutLe(&c[414], 160, 2);  // 200MHz
    PutLe(&c[416], 152, 2);  // 150MHz
    PutLe(&c[433], 30, 2);
    c[435] = 2;
    c[440] = 24;
    c[441] = static_cast<uint8_t>(temperature);
    c[445] = 10;
    c[446] = 0;
    c[447] = 12;
    c[450] = 5;
    c[451] = 40;
    c[458] = 0x02;
    c[459] = 50;
    c[483] = retry ? 0x20 : 0;
    c[491] = 20;
    return c;
}

}  // namespace mptest
