// What a simulated drive keeps for the bad-block diagnosis reads: the info block and its PARA
// page, the bad-block bitmap pages, the blocks marked bad in operation (MarkBadRecord), the
// uncorrectable pages of the LBA translation table, and the erase-count table with its
// parameter page and power-on totals. Keys of a bench drive section:
//   INFOBLOCK=<hex block>           info block (reply bytes 560-561; byte 9 bits 0-1 set)
//   DIAGPARA=<first>/<end>/<page>   PARA bytes 128, 129 and 133 (pages 1 and 2 of the block)
//   BADBITMAP=<hex offset>:<hex bytes> ...  bytes of the bitmap pages as read in order
//   MARKBAD=<block>/<page>/<reason>/<ecc bits>/<ce>/<channel>/<plane>/<erase>/<hours> ...
//   MARKBADCOUNT=<n>                entry count stored instead of the number of entries
//   UNCPAGES=<hex logical page>:<8 hex digits> ...  translation entries other than the
//                                   plain mapping (a sparse list: any capacity costs nothing)
//   SECTORSPERPAGE=<n>              reply byte 3 instead of the page's sectors
//   FIRWAI=<H>/<E>/<M>/<T>          reply bytes 592-599, 600-603, 604-607, 612-615
//   SPLIT=0|1                       reply byte 42 bit 7
//   ERASEPARAM=<start>/<end>/<bad>/<spare>  F0 04 bytes 48, 64, 70, 74
//   ERASETABLE=<hex index>:<hex bytes> ...  bytes of the F0 06 erase-count table
//   ERASETRAILER=<base>/<slc base>/<boundary>  the trailer at the table's end entry
//   DIAGFAILAFTER=<hex sub>:<n>     that sub-command answers n times, then is refused
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct DriveConfig;

struct DiagConfig {
    int infoBlock = -1;  // -1: the drive's own reply bytes
    int paraFirst = -1, paraEnd = 0, paraRecordPage = 0;
    std::map<uint32_t, uint8_t> bitmap;
    std::vector<uint8_t> record;  // the MarkBadRecord bytes (empty: none)
    std::map<uint32_t, uint32_t> uncEntries;
    int sectorsPerPage = -1;
    bool fir = false;
    uint64_t hostWrites = 0;
    uint32_t totalErase = 0, waiFactor = 0, tlcErase = 0;
    int split = -1;
    bool eraseParam = false;
    int eraseStart = 0, eraseEnd = 0, eraseBad = 0, eraseSpare = 0;
    std::map<uint32_t, uint8_t> eraseTable;
    bool trailer = false;
    uint32_t eraseBase = 0, slcBase = 0, boundary = 0;
    uint8_t failSub = 0;
    int failAfter = -1;
};

bool ParseDiagKeys(const std::string& file, const std::string& section, DriveConfig* config,
                   std::string* error);

}  // namespace sim
