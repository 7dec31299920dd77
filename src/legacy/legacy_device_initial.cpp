/*
 * Identifies the drive on a port and loads its basic facts into the job. DeviceInitial waits for a
 * tester board if there is one, reads the 1024-byte flash ID reply with retries, checks its ID
 * table, and takes the system blocks, capacity, firmware texts and bad-block count from it and
 * from further pages. CheckFlashMaker reads the same reply again and checks the maker and which
 * table slots are occupied. Error and item codes are mostly set before the check they belong to,
 * so a plain return 0 leaves the right ones behind.
 */
#include "legacy/legacy_device_initial.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/test_report.h"
#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "legacy/legacy_files.h"
#include "platform/clock.h"
#include "platform/paths.h"

// Shared between ports; the store and copy functions below take the lock that keeps its six bytes
// consistent.
uint8_t g_QCFlashIdSetting[6] = {};
// Element 0 is the slot mask, where -1 turns the slot check off; element 1 is the flash type
// index, where 0 turns the maker check off.
int g_FlashCheckMask[2] = {0, 0};

namespace {
std::mutex g_QcFlashIdLock;
}  // namespace

void LegacyStoreQcFlashId(const uint8_t* id6) {
    std::lock_guard<std::mutex> hold(g_QcFlashIdLock);
    memcpy(g_QCFlashIdSetting, id6, sizeof(g_QCFlashIdSetting));
}

// Gives the caller its own copy, so a later compare and report use one ID even if another thread
// stores a new one meanwhile.
void LegacyCopyQcFlashId(uint8_t* out6) {
    std::lock_guard<std::mutex> hold(g_QcFlashIdLock);
    memcpy(out6, g_QCFlashIdSetting, sizeof(g_QCFlashIdSetting));
}

namespace {

constexpr int kMakers[] = {0xEC, 0x98, 0xC1, 0x45, 0xAD, 0x2C, 0xB5, 0x20, 0x89, 0x07, 0x9B};
// Maker byte of each flash type index 1..10 (index 6 also takes 0xB5).
constexpr int kTypeMaker[11] = {0, 0xEC, 0x98, 0xAD, 0x20, 0x07, 0x2C, 0x89, 0x20, 0x45, 0x9B};

constexpr int kTries = 10;
// These tries wrap ReadFlashID, which has ten of its own, so up to 50 commands may go out before a
// caller gives up.
constexpr int kInitialTries = 5;
constexpr uint32_t kRetryPauseMs = 1000;

// A linear search; a table entry whose first byte is not listed counts as no flash.
bool KnownMaker(uint8_t b) {
    for (int m : kMakers)
        if (m == b) return true;
    return false;
}

// A table entry names a flash: a known maker and none of bytes 1..4 FFh.
bool ValidEntry(const uint8_t* e) {
    if (!KnownMaker(e[0])) return false;
    for (int i = 1; i <= 4; ++i)
        if (e[i] == 0xFF) return false;
    return true;
}

// The compare length, bounded to the 6 bytes a flash ID has.
int CompareLength(const TY6395Job& j) {
    return j.FlashIdCompareLength < 0 ? 0 : j.FlashIdCompareLength > 6 ? 6 : j.FlashIdCompareLength;
}

// F0h 0Ah of a system block: the block, the page, byte 8 = 11h and a sector count.
int ReadSystemPage(TY6395Test* t, uint8_t high, uint8_t low, int page, int sectors, void* buffer,
                   uint32_t length) {
    uint8_t block[16] = {0xF0, 0x0A, high, low, static_cast<uint8_t>(page)};
    block[8] = 0x11;
    block[11] = static_cast<uint8_t>(sectors);
    return SCSICommandRead(t, block, buffer, length);
}

// Byte 11 asks for one sector, so the buffer must hold 512 bytes. sub picks which page is read.
int ReadPage(TY6395Test* t, uint8_t sub, uint8_t* page512) {
    const uint8_t block[16] = {0xF0, sub, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return SCSICommandRead(t, block, page512, 512);
}

std::string LinuxToolPath(const char* name) {
    return mp::ProgramPath(std::string("\\File For Linux Tool\\") + name);
}

}  // namespace

// Pauses a second before each of ten attempts, so a board that does not answer costs at least ten
// seconds. Ready means bit 0 of reply byte 7; a failed command counts as not ready.
int LegacyWaitBoardReady(TY6395Test* t) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        mp::SleepMs(kRetryPauseMs);
        uint8_t cdb[16] = {0xF8, 0x00};
        cdb[11] = 1;
        uint8_t reply[16] = {};
        if (SendCDBIn(t, cdb, reply, sizeof(reply), 0) && (reply[7] & 1)) return 1;
    }
    return 0;
}

// Each byte is widened before the shift, because a byte of 80h or more shifted by 24 as an int
// would reach the sign bit. The bytes 00 10 00 00 give 1048576.
uint32_t ReplyBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The reply holds two blocks as high, low, high, low, while the job keeps both high bytes first. A
// reply of 01 23 04 56 is stored as 01 04 23 56.
void LegacyTakeSystemBlocks(TY6395Job& j, const uint8_t* reply) {
    j.SystemBlockAddr[0] = reply[kReplySystemBlocks];
    j.SystemBlockAddr[2] = reply[kReplySystemBlocks + 1];
    j.SystemBlockAddr[1] = reply[kReplySystemBlocks + 2];
    j.SystemBlockAddr[3] = reply[kReplySystemBlocks + 3];
}

// Puts block k together again, k being 0 or 1. With 01 04 23 56 stored, block 0 is 0123h and block
// 1 is 0456h.
uint16_t LegacySystemBlock(const TY6395Job& j, int k) {
    return static_cast<uint16_t>(j.SystemBlockAddr[k] << 8 | j.SystemBlockAddr[k + 2]);
}

int TY6395Test::ReadInfoPage(uint8_t* page512) { return ReadPage(this, 0x04, page512); }

int TY6395Test::ReadIdentifyPage(uint8_t* page512) { return ReadPage(this, 0x3F, page512); }

// Reads the reply into a buffer of 1024 bytes, trying ten times without a pause. With check
// nonzero, a reply whose IDs do not match is read again just like a failed command. After the last
// try ItemCode tells which it was: B0h for the command, B1h for the ID.
int TY6395Test::ReadFlashID(uint8_t* reply, int check) {
    const uint8_t block[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (int attempt = 0; attempt < kTries; ++attempt) {
        memset(reply, 0, 1024);
        const int read = SCSICommandRead(this, block, reply, 1024);
        Job.ItemCode = 0xB0;
        if (!read) continue;
        if (Job.SkipFlashIdCheck || !check) {
            Job.ItemCode = 0;
            return 1;
        }
        Job.ItemCode = 0xB1;
        if (CheckFlashIDPattern(reply)) {
            Job.ItemCode = 0;
            return 1;
        }
    }
    return 0;
}

// One matching entry among the 32 is enough. Normally all five bytes must equal the expected ID;
// with ADh at reply byte 32 and the top bit of byte 42 set, four equal bytes will do, whichever
// one differs.
int TY6395Test::CheckFlashIDPattern(const uint8_t* reply) {
    const bool fourOfFive = reply[32] == 0xAD && (reply[42] & 0x80);
    for (int c = 0; c < 4; ++c)
        for (int n = 0; n < 8; ++n) {
            const uint8_t* e = FlashIdEntry(reply, c, n);
            int equal = 0;
            for (int i = 0; i < 5; ++i) equal += e[i] == g_SideFlashId[i];
            if (equal == 5 || (fourOfFive && equal == 4)) return 1;
        }
    return 0;
}

// Returns 1 when the job is filled in. ErrorCode is not cleared on success and still holds 2 or 5
// then, so only the return value tells a pass.
int TY6395Test::DeviceInitial() {
    TY6395Job& j = Job;
    j.SubErrorCode = 0;
    j.ErrorCode = 2;
    j.ItemCode = 0;
    j.ISPRunning = 0;
    if (g_AttachKind == ATTACH_TESTER_BOARD && !LegacyWaitBoardReady(this)) {
        j.ErrorCode = 1;
        return 0;
    }
    uint8_t reply[1024];
    bool read = false;
    for (int attempt = 0; attempt < kInitialTries && !read; ++attempt) {
        mp::SleepMs(kRetryPauseMs);
        read = ReadFlashID(reply, 1);
    }
    if (!read) {
        j.ErrorCode = 2;
        return 0;
    }
    // FlashIdDumped limits the dump to once, until something resets the flag.
    if (j.DumpForLinuxTool && !j.FlashIdDumped) DumpFlashIDFile(reply);

    LegacyTakeSystemBlocks(j, reply);
    const uint32_t capacity = ReplyBE32(reply + kReplyCapacity);
    {
        std::lock_guard<std::mutex> lock(g_LogLock);
        // The report is shared, hence the lock. 2048 sectors of 512 bytes make one MB, so 1048576
        // sectors are reported as 512.
        g_TestReport.cardSizeMB = static_cast<int>(capacity / 2048);
    }
    j.ISPRunning = reply[kReplyFirmwareMode] == 2 ? 1 : 0;
    const int parameterPage = reply[9] & 3;

    // The first valid entry becomes the job's ID and the reference for the checks that follow.
    for (int e = 0; e < 32; ++e) {
        const uint8_t* entry = reply + kReplyIdTable + 8 * e;
        if (ValidEntry(entry)) {
            memcpy(j.FlashId, entry, 6);
            break;
        }
    }
    if (!j.SkipFlashIdCheck) {
        j.ItemCode = 0xB1;
        j.ErrorCode = 5;
        // A length of 0 makes both compares below come out equal, which leaves the ID unchecked.
        const int n = CompareLength(j);
        uint8_t qcId[6];
        LegacyCopyQcFlashId(qcId);
        // First the drive must agree with itself: a valid entry that differs from the first gives
        // error 5. Entries that name no flash are passed over. Only then is the ID held against
        // the QC setting, with error 3.
        for (int e = 0; e < 32; ++e) {
            const uint8_t* entry = reply + kReplyIdTable + 8 * e;
            if (ValidEntry(entry) && memcmp(entry, j.FlashId, n) != 0) {
                WriteCompareFailFlashID(reply, j.FlashId, qcId);
                return 0;
            }
        }
        if (memcmp(j.FlashId, qcId, n) != 0) {
            j.ErrorCode = 3;
            WriteCompareFailFlashID(reply, j.FlashId, qcId);
            return 0;
        }
    }

    j.CapacitySectors = static_cast<int>(capacity);
    // The firmware texts of the ISP image; without one they come from the drive or stay empty.
    memset(j.FirmwareRevisionText, 0, sizeof(j.FirmwareRevisionText));
    // 160h is the end of the text at 158h, so the size check covers both copies. The text at 158h
    // goes first and the one at 08h behind it.
    if (j.ISPImage && j.ISPImageSize >= 0x160) {
        memcpy(j.FirmwareRevisionText, j.ISPImage + 0x158, 8);
        memcpy(j.FirmwareRevisionText + 8, j.ISPImage + 0x08, 8);
    }
    // With firmware running, the first eight characters are replaced by those stored on the drive,
    // read as 5 sectors or 2560 bytes; the other eight stay as they are.
    if (j.ISPRunning) {
        uint8_t page[2560];
        if (!ReadSystemPage(this, j.SystemBlockAddr[0], j.SystemBlockAddr[2], 0, 5, page,
                            sizeof(page))) {
            j.ItemCode = 0xB6;
            j.ErrorCode = 2;
            return 0;
        }
        memcpy(j.FirmwareRevisionText, page + 0x158, 8);
    }

    uint8_t page[512] = {};
    bool pageRead = false;
    if (j.ISPRunning) {
        pageRead = true;
        const int ok = ReadInfoPage(page);
        // Set before the result is looked at, so a failure keeps the code; it goes back to 0 once
        // the page has been used.
        j.ItemCode = 0xB7;
        if (!ok) return 0;
    } else if (parameterPage) {
        pageRead = true;
        const int ok = ReadSystemPage(this, reply[kReplyInfoBlock], reply[kReplyInfoBlock + 1], 1,
                                      2, page, sizeof(page));
        j.ItemCode = 0xB2;
        if (!ok) return 0;
    }
    if (pageRead) {
        // Low byte first: 2Ch at 36h and 01h at 37h give 300 bad blocks. When no page was read,
        // the job's count is left alone.
        j.BadBlockCount = page[0x36] | page[0x37] << 8;
        j.ItemCode = 0;
    }
    return 1;
}

// Sub-code 1 means the reply could not be read, 3 a wrong maker and 5 a wrong slot. As in
// DeviceInitial, the codes stay set on success.
int TY6395Test::CheckFlashMaker() {
    TY6395Job& j = Job;
    j.ErrorCode = 5;
    uint8_t reply[1024];
    bool read = false;
    for (int attempt = 0; attempt < kInitialTries && !read; ++attempt) read = ReadFlashID(reply, 1);
    if (!read) {
        j.SubErrorCode = 1;
        return 0;
    }
    // An unoccupied slot reads as FFh in mode 0 and as 00h otherwise, so the value to expect
    // depends on the reply itself.
    const uint8_t empty = reply[kReplyFirmwareMode] == 0 ? 0xFF : 0x00;
    const int mask = g_FlashCheckMask[0], type = g_FlashCheckMask[1];
    if (type != 0) {
        j.SubErrorCode = 3;
        j.ItemCode = 0xB1;
        const uint8_t maker = g_SideFlashId[0];
        // Type 6 accepts a second maker byte, and a type outside 1 to 10 is not checked at all.
        if (type >= 1 && type <= 10 && maker != kTypeMaker[type] && !(type == 6 && maker == 0xB5))
            return 0;
    }
    if (mask != -1) {
        j.SubErrorCode = 5;
        j.ItemCode = 0xB1;
        for (int c = 0; c < 4; ++c)
            for (int n = 0; n < 8; ++n) {
                const uint8_t* e = FlashIdEntry(reply, c, n);
                // A slot must be occupied when bit 8 + c and bit n are both set. A mask of 0303h
                // expects the ID in 4 slots, c and n each 0 or 1, and wants the other 28 empty,
                // judged by bytes 3 to 5.
                if ((mask >> (8 + c) & 1) && (mask >> n & 1)) {
                    if (memcmp(e, g_SideFlashId, 5) != 0) return 0;
                } else if (e[3] != empty || e[4] != empty || e[5] != empty) {
                    return 0;
                }
            }
    }
    return 1;
}

int TY6395Test::DumpFlashIDFile(const uint8_t* reply) {
    WriteLegacySharedFile(LinuxToolPath("FLASHID.bin"), reply, 512);
    Job.FlashIdDumped = 1;
    return 1;
}

// Builds the report without writing it. id and ref need 6 bytes each and reply at least 512, which
// are printed as 32 rows of 16.
std::string CompareFailFlashIDText(const uint8_t* reply, const uint8_t* id, const uint8_t* ref) {
    char line[160];
    std::string text;
    snprintf(line, sizeof(line), "Initialization Flash ID:%02X,%02X,%02X,%02X,%02X,%02X\r\n\r\n",
             id[0], id[1], id[2], id[3], id[4], id[5]);
    text += line;
    snprintf(line, sizeof(line), "Database selected Flash ID:%02X,%02X,%02X,%02X,%02X,%02X\r\n\r\n",
             ref[0], ref[1], ref[2], ref[3], ref[4], ref[5]);
    text += line;
    text += "Flash ID Buffer:\r\n\r\n";
    for (int row = 0; row < 32; ++row) {
        for (int i = 0; i < 16; ++i) {
            snprintf(line, sizeof(line), "%02X   ", reply[row * 16 + i]);
            text += line;
        }
        text += "\r\n";
    }
    return text;
}

// Called by DeviceInitial just before it fails, with both IDs and the raw table. It returns 1
// whatever becomes of the write, so the report does not change the test's outcome.
int TY6395Test::WriteCompareFailFlashID(const uint8_t* reply, const uint8_t* id,
                                        const uint8_t* ref) {
    const std::string text = CompareFailFlashIDText(reply, id, ref);
    WriteLegacySharedFile(mp::ProgramPath("\\Log file\\CompareFailFlashID.txt"), text.data(),
                          text.size());
    return 1;
}

int LegacyDeviceInitialStep(TY6395Test* t) { return t->DeviceInitial(); }
int LegacyCheckFlashMakerStep(TY6395Test* t) { return t->CheckFlashMaker(); }
