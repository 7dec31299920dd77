// Bad-block diagnosis reads of the simulated controller: F0 33 (bad-block pages and the
// MarkBadRecord, per plane or in 64-sector parts), F0 32 (LBA translation), the PARA page, the
// parameter page fields and the erase-count table with its trailer.
#include "sim/sim_diagnosis.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

// An empty piece in the middle is kept, so "1//2" gives three parts, but a trailing separator adds
// none: "1/2/" gives two.
bool Split(const std::string& text, char sep, std::vector<std::string>* parts) {
    parts->clear();
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep)) parts->push_back(item);
    return true;
}

// The whole text must be one number; trailing characters make it fail. The value may be
// overwritten even then, so callers use it only after true.
bool Number(const std::string& text, int base, uint64_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtoull(text.c_str(), &end, base);
    return end && *end == 0;
}

// "<hex offset>:<hex bytes> ..." into a sparse byte map.
bool ParseBytes(const std::string& text, std::map<uint32_t, uint8_t>* bytes) {
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        const size_t colon = item.find(':');
        uint64_t at = 0;
        if (colon == std::string::npos || !Number(item.substr(0, colon), 16, &at)) return false;
        const std::string hex = item.substr(colon + 1);
        // Each byte takes exactly two digits, so an odd count is refused before anything of this
        // item is stored.
        if (hex.empty() || hex.size() % 2) return false;
        // "10:A1B2" puts A1h at 10h and B2h at 11h. A later item that names the same offset
        // replaces the byte.
        for (size_t i = 0; i < hex.size(); i += 2) {
            uint64_t v = 0;
            if (!Number(hex.substr(i, 2), 16, &v)) return false;
            (*bytes)[static_cast<uint32_t>(at + i / 2)] = static_cast<uint8_t>(v);
        }
    }
    return true;
}

// Demands exactly count parts, each a full number in the base. An empty middle part passes the
// count but is then refused by Number.
bool ParseSlashed(const std::string& text, size_t count, int base, std::vector<uint64_t>* out) {
    std::vector<std::string> parts;
    Split(text, '/', &parts);
    if (parts.size() != count) return false;
    out->assign(count, 0);
    for (size_t i = 0; i < count; ++i)
        if (!Number(parts[i], base, &(*out)[i])) return false;
    return true;
}

// Low byte first: 1234h in two bytes becomes 34 12. Bytes of v above n are dropped.
void PutLe(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// High byte first: 1234h in two bytes becomes 12 34.
void PutBe(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

}  // namespace

// Empty or absent keys leave their fields as they were. Parsing stops at the first bad key, and
// what earlier keys stored remains in the config.
bool ParseDiagKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                   std::string* error) {
    const char* s = sec.c_str();
    DiagConfig& d = c->diag;
    // Returns false itself, so that a failed check can set the message and leave in one statement.
    auto fail = [&](const std::string& text) {
        *error = "[" + sec + "] " + text;
        return false;
    };
    auto text = [&](const char* key) { return mp::ProfileString(f, s, key, "", 65535); };
    std::vector<uint64_t> v;
    uint64_t n = 0;
    if (!text("INFOBLOCK").empty()) {
        // The block is limited to 16 bits because DiagnosisReply sends it in two bytes and the
        // command block names it in two.
        if (!Number(text("INFOBLOCK"), 16, &n) || n > 0xFFFF) return fail("INFOBLOCK: hex block");
        d.infoBlock = static_cast<int>(n);
    }
    if (!text("DIAGPARA").empty()) {
        if (!ParseSlashed(text("DIAGPARA"), 3, 10, &v) || v[0] > 255 || v[1] > 255 || v[2] > 255)
            return fail("DIAGPARA: first/end/record page, each 0-255");
        d.paraFirst = static_cast<int>(v[0]);
        d.paraEnd = static_cast<int>(v[1]);
        d.paraRecordPage = static_cast<int>(v[2]);
    }
    // An absent key gives empty text, which ParseBytes accepts as a map without entries.
    if (!ParseBytes(text("BADBITMAP"), &d.bitmap)) return fail("BADBITMAP: <hex offset>:<bytes>");
    std::istringstream marks(text("MARKBAD"));
    std::string item;
    std::vector<std::vector<uint64_t>> entries;
    while (marks >> item) {
        if (!ParseSlashed(item, 9, 10, &v)) return fail("MARKBAD: nine values per entry");
        entries.push_back(v);
    }
    // The count follows the number of entries unless MARKBADCOUNT overrides it. The override
    // changes only the count field, so a record can announce more or fewer entries than it holds.
    int count = static_cast<int>(entries.size());
    if (!text("MARKBADCOUNT").empty()) {
        if (!Number(text("MARKBADCOUNT"), 10, &n) || n > 0xFFFF) return fail("MARKBADCOUNT");
        count = static_cast<int>(n);
    }
    if (!entries.empty() || !text("MARKBADCOUNT").empty()) {
        // MARKBADCOUNT alone still creates a record; the minimum of two bytes leaves room for its
        // count.
        d.record.assign(std::max<size_t>(2, entries.size() * 32), 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            // Entries are 32 bytes apart and their fields begin at byte 2. Bytes 0 and 1 of the
            // first entry are thereby free for the count written after the loop.
            uint8_t* e = d.record.data() + i * 32;
            const auto& x = entries[i];
            PutLe(e + 2, x[0], 2);
            PutLe(e + 4, x[1], 2);
            e[6] = static_cast<uint8_t>(x[2]);
            e[7] = static_cast<uint8_t>(x[3]);
            e[8] = static_cast<uint8_t>(x[4]);
            e[9] = static_cast<uint8_t>(x[5]);
            e[14] = static_cast<uint8_t>(x[6]);
            PutLe(e + 16, x[7], 4);
            PutLe(e + 20, x[8], 4);
        }
        PutLe(d.record.data(), static_cast<uint64_t>(count), 2);
    }
    std::istringstream unc(text("UNCPAGES"));
    while (unc >> item) {
        const size_t colon = item.find(':');
        uint64_t page = 0, entry = 0;
        // The entry needs exactly eight digits, so leading zeros must be written out:
        // "1F:00000005" passes and "1F:5" does not.
        if (colon == std::string::npos || !Number(item.substr(0, colon), 16, &page) ||
            item.size() - colon - 1 != 8 || !Number(item.substr(colon + 1), 16, &entry))
            return fail("UNCPAGES: <hex page>:<8 hex digits>");
        d.uncEntries[static_cast<uint32_t>(page)] = static_cast<uint32_t>(entry);
    }
    if (!text("SECTORSPERPAGE").empty()) {
        if (!Number(text("SECTORSPERPAGE"), 10, &n) || n > 255) return fail("SECTORSPERPAGE");
        d.sectorsPerPage = static_cast<int>(n);
    }
    if (!text("FIRWAI").empty()) {
        if (!ParseSlashed(text("FIRWAI"), 4, 10, &v)) return fail("FIRWAI: H/E/M/T");
        d.fir = true;
        d.hostWrites = v[0];
        d.totalErase = static_cast<uint32_t>(v[1]);
        d.waiFactor = static_cast<uint32_t>(v[2]);
        d.tlcErase = static_cast<uint32_t>(v[3]);
    }
    // Three states are kept apart: a negative split leaves the reply bit alone, while 0 and 1
    // force it.
    if (!text("SPLIT").empty()) d.split = mp::ProfileInt(f, s, "SPLIT", 0) ? 1 : 0;
    if (!text("ERASEPARAM").empty()) {
        if (!ParseSlashed(text("ERASEPARAM"), 4, 10, &v)) return fail("ERASEPARAM");
        d.eraseParam = true;
        d.eraseStart = static_cast<int>(v[0]);
        d.eraseEnd = static_cast<int>(v[1]);
        d.eraseBad = static_cast<int>(v[2]);
        d.eraseSpare = static_cast<int>(v[3]);
    }
    if (!ParseBytes(text("ERASETABLE"), &d.eraseTable)) return fail("ERASETABLE");
    if (!text("ERASETRAILER").empty()) {
        if (!ParseSlashed(text("ERASETRAILER"), 3, 10, &v)) return fail("ERASETRAILER");
        d.trailer = true;
        d.eraseBase = static_cast<uint32_t>(v[0]);
        d.slcBase = static_cast<uint32_t>(v[1]);
        d.boundary = static_cast<uint32_t>(v[2]);
    }
    // "33:2" lets two reads with sub-command 33h through and refuses the third and later ones; a
    // count of 0 refuses from the first.
    if (!text("DIAGFAILAFTER").empty()) {
        const std::string t = text("DIAGFAILAFTER");
        const size_t colon = t.find(':');
        uint64_t sub = 0;
        if (colon == std::string::npos || !Number(t.substr(0, colon), 16, &sub) ||
            !Number(t.substr(colon + 1), 10, &n))
            return fail("DIAGFAILAFTER: <hex sub>:<n>");
        d.failSub = static_cast<uint8_t>(sub);
        d.failAfter = static_cast<int>(n);
    }
    return true;
}

// Overlays configured values on a reply that must already be filled, since bytes 9 and 42 keep
// some of their existing bits.
void SimDrive::DiagnosisReply(uint8_t* r) const {
    const DiagConfig& d = config_.diag;
    if (d.infoBlock >= 0) {
        PutBe(r + 560, static_cast<uint64_t>(d.infoBlock), 2);
        // Block 0 is still reported at byte 560, but without the two flag bits.
        if (d.infoBlock) r[9] |= 0x03;
    }
    if (d.sectorsPerPage >= 0) r[3] = static_cast<uint8_t>(d.sectorsPerPage);
    // Only the top bit is replaced; the lower seven keep the value the reply already had.
    if (d.split >= 0) r[42] = static_cast<uint8_t>((r[42] & 0x7F) | (d.split ? 0x80 : 0));
    if (d.fir) {
        // These counters go out high byte first. Bytes 608 to 611, between the third and fourth,
        // are not touched.
        PutBe(r + 592, d.hostWrites, 8);
        PutBe(r + 600, d.totalErase, 4);
        PutBe(r + 604, d.waiFactor, 4);
        PutBe(r + 612, d.tlcErase, 4);
    }
}

// Unlike the reply fields, these are stored low byte first, two bytes each; without ERASEPARAM the
// page stays as it is.
void SimDrive::DiagnosisParameterPage(uint8_t* p) const {
    const DiagConfig& d = config_.diag;
    if (!d.eraseParam) return;
    PutLe(p + 48, static_cast<uint64_t>(d.eraseStart), 2);
    PutLe(p + 64, static_cast<uint64_t>(d.eraseEnd), 2);
    PutLe(p + 70, static_cast<uint64_t>(d.eraseBad), 2);
    PutLe(p + 74, static_cast<uint64_t>(d.eraseSpare), 2);
}

// Answers one read from the fields of the command in block_. The injected fault comes before the
// dispatch, so a matching sub-command counts towards it even when the answer turns out to be
// kNotMine.
SimDrive::Answer SimDrive::DiagnosisCommand(uint8_t sub, uint8_t* data, uint32_t length) {
    const DiagConfig& d = config_.diag;
    if (d.failAfter >= 0 && sub == d.failSub) {
        if (diagFailCount_ >= d.failAfter) {
            Log("rejected: diagnosis read refused (bench fault)");
            return kRejected;
        }
        ++diagFailCount_;
    }
    const int infoBlock = block_[2] << 8 | block_[3];
    // p is the number of 512-byte sectors in one plane's page: 16 KiB gives 32.
    const int p = config_.pageKiB * 2, planes = config_.planes;
    switch (sub) {
        case 0x0A: {  // the PARA page: pages 1 and 2 of the info block
            const int page = block_[7] << 8 | block_[4];
            if (d.paraFirst < 0 || infoBlock != d.infoBlock || (page != 1 && page != 2))
                return kNotMine;
            // The page keeps what else it holds (the training record); PARA bytes on top.
            if (ResultPageRead(sub, data, length) == kRejected) return kRejected;
            // These bytes go in after ResultPageRead, which would otherwise be free to overwrite
            // them. Each is checked against length on its own, so a short read gets those that
            // fit.
            if (length > 128) data[128] = static_cast<uint8_t>(d.paraFirst);
            if (length > 129) data[129] = static_cast<uint8_t>(d.paraEnd);
            if (length > 133) data[133] = static_cast<uint8_t>(d.paraRecordPage);
            return kDone;
        }
        case 0x33: {
            // Without a configured info block, any block except 0 is accepted.
            if (infoBlock != d.infoBlock && !(d.infoBlock < 0 && infoBlock)) {
                Log("rejected: F0 33 outside the info block");
                return kRejected;
            }
            const int page = block_[9] << 8 | block_[10];
            // One byte carries both values: 95h is mode 15h with plane bits 2.
            const uint8_t mode = block_[8] & 0x3F, bits = block_[8] >> 6;
            const int sectors = block_[11];
            uint32_t offset = 0;
            const std::vector<uint8_t>* source = nullptr;
            if (mode == 0x15) {  // one plane of the record page
                // A plane read asks for one sector more than the plane holds, so a 32-sector plane
                // needs a count of 33.
                if (bits >= planes || sectors != p + 1) {
                    Log("rejected: F0 33 plane or sector count");
                    return kRejected;
                }
                if (page != d.paraRecordPage) return kDone;  // an empty page
                source = &d.record;
                // With 32 sectors per plane, plane 1 starts 16384 bytes into the record.
                offset = static_cast<uint32_t>(bits) * static_cast<uint32_t>(p) * 512u;
            } else if (mode == 0x11) {  // whole pages, or 64-sector parts
                // s is the sector count over all planes; the shift gives factors 1, 2 and 4 for 1,
                // 2 and 4 planes. It reaches 128 at 32 sectors and four planes, where reads are
                // split.
                const int s = p * (1 << (planes / 2));
                // The plane bits each 64-sector part carries; one read of S + 1 below 128.
                std::vector<int> partBits = {0};
                if (p == 32 && planes == 4) partBits = {0, 2};
                if (p == 64 && planes == 2) partBits = {0, 1};
                if (p == 64 && planes == 4) partBits = {0, 1, 2, 3};
                int part = -1;
                // Turns the plane bits into a part index. For 32 sectors and four planes, bits 2
                // mean part 1, while bits 1 match nothing and are refused.
                for (size_t i = 0; i < partBits.size(); ++i)
                    if (partBits[i] == bits) part = static_cast<int>(i);
                const int parts = static_cast<int>(partBits.size());
                // A split read is 64 sectors plus the extra one, 65 or 41h; an unsplit page asks
                // for all its sectors plus one.
                const int expect = s >= 128 ? 0x41 : s + 1;
                if (part < 0 || sectors != expect) {
                    Log("rejected: F0 33 part or sector count");
                    return kRejected;
                }
                const uint32_t keep = static_cast<uint32_t>(expect - 1) * 512u;
                if (page == d.paraRecordPage) {
                    source = &d.record;
                    offset = static_cast<uint32_t>(part) * keep;
                } else {
                    // Pages outside the bitmap range succeed without writing to data.
                    if (d.paraFirst < 0 || page < d.paraFirst || page >= 256) return kDone;
                    // The parts of consecutive pages follow each other in the bitmap. For page
                    // paraFirst + 1 with two parts, part 1 begins at (1 * 2 + 1) * 32768 = 98304.
                    // Only configured bytes are stored, so the loop starts at the first one at or
                    // after that offset.
                    const uint32_t at =
                        (static_cast<uint32_t>(page - d.paraFirst) * parts + part) * keep;
                    // The extra sector past the kept part reads as zeros.
                    for (auto it = d.bitmap.lower_bound(at);
                         it != d.bitmap.end() && it->first < at + keep; ++it)
                        data[it->first - at] = it->second;
                    return kDone;
                }
            } else {
                Log("rejected: F0 33 read mode");
                return kRejected;
            }
            // The extra sector is left out of the copy, and the copy also ends with the source: a
            // record shorter than the page leaves the remaining bytes of data untouched.
            const uint32_t keep = static_cast<uint32_t>(sectors - 1) * 512u;
            for (uint32_t i = 0; i < keep && offset + i < source->size(); ++i)
                data[i] = (*source)[offset + i];
            return kDone;
        }
        case 0x32: {  // LBA translation: 4096 entries from the start LBA's logical page
            const uint32_t lba = static_cast<uint32_t>(block_[2]) << 24 | block_[3] << 16 |
                                 block_[4] << 8 | block_[5];
            uint8_t reply[1024];
            // The sectors per page come from byte 3 of the drive's own reply, so the translation
            // uses the same page size the host is told. A 0 there counts as 1 to avoid dividing by
            // zero.
            FillReply(reply);
            const uint32_t spp = reply[3] ? reply[3] : 1;
            // With 32 sectors per page, LBA 1000 lies in logical page 31, and that page gets the
            // first entry.
            const uint32_t first = lba / spp;
            // A short buffer ends the loop early, and only whole four-byte entries are written;
            // all 4096 take 16384 bytes.
            for (uint32_t k = 0; k < 4096 && 4 * k + 3 < length; ++k) {
                const uint32_t page = first + k;
                const auto it = d.uncEntries.find(page);
                // A plain mapping: a block below 8000h and its page.
                const uint32_t entry = it != d.uncEntries.end()
                                           ? it->second
                                           : ((page >> 8) & 0x7FFF) << 16 | (page & 0xFF);
                // UNCPAGES entries go out unchanged. Otherwise page 12345h becomes block 0123h and
                // page 45h, sent as 01 23 00 45.
                PutBe(data + 4 * k, entry, 4);
            }
            return kDone;
        }
        case 0x06: {
            // With neither a table nor a trailer configured, the read is passed back as not
            // handled.
            if (d.eraseTable.empty() && !d.trailer) return kNotMine;
            for (const auto& [at, value] : d.eraseTable)
                if (at < length) data[at] = value;
            // The trailer goes in after the table and replaces table bytes it overlaps. It is ten
            // bytes, two of four and one of two, high byte first, placed at the byte offset
            // eraseEnd and cut at the buffer's end.
            if (d.trailer) {
                uint8_t t[10];
                PutBe(t, d.eraseBase, 4);
                PutBe(t + 4, d.slcBase, 4);
                PutBe(t + 8, d.boundary, 2);
                for (uint32_t i = 0; i < 10; ++i)
                    if (static_cast<uint32_t>(d.eraseEnd) + i < length) data[d.eraseEnd + i] = t[i];
            }
            return kDone;
        }
        default:
            return kNotMine;
    }
}

}  // namespace sim
