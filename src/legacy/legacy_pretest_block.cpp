/*
 * Fills the pretest's 512-byte parameter block and patches the flash tables into the image held in
 * Job. BuildPretestBlock starts from the image's template, reads the table files into local
 * buffers, and touches the image only when those reads have succeeded. It then writes the one-key
 * fields and, after them, the packed and converted values, so a later write wins where both reach
 * a byte. A result of 0 means the block must not be sent. Besides the block and the image, it may
 * store the capacity it derived in Job.
 */
#include "legacy/legacy_pretest_block.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "device/run_globals.h"
#include "legacy/legacy_cid.h"
#include "legacy/legacy_tables.h"
#include "platform/message_sink.h"
#include "platform/profile.h"
#include "platform/ui_bridge.h"

namespace {

constexpr int kBlock = 512;
constexpr int kRecord = 1024;

// A missing key reads as 0 and still overwrites its bytes, including bytes 4 and 5 of the
// template. Offsets must stay clear of the bytes that BuildPretestBlock computes afterwards, or
// those would replace the value.
constexpr LegacyPretestField kFields[] = {
    {"CID", "SLCREGIONCAPACITY", 4, 2},
    {"TEST", "DRAMTESTLOOP", 27, 1},
    {"CID", "ECCLEVEL", 26, 1},
    {"CID", "FLASH_ID0", 58, 1},
    {"CID", "FLASH_ID1", 59, 1},
    {"CID", "FLASH_ID2", 60, 1},
    {"CID", "FLASH_ID3", 61, 1},
    {"CID", "FLASH_ID4", 62, 1},
    {"CID", "FLASH_ID5", 63, 1},
    {"CID", "PLANENUMBER", 67, 1},
    {"TEST", "EXTENDBLOCK", 68, 2},
    {"CID", "BITSPERCELL", 71, 1},
    {"CID", "SLCCMDPATTERN", 77, 1},
    {"CID", "R_SLCCMDPATTERN", 78, 1},
    {"CID", "MINIMUM_BLOCK", 79, 2},
    {"CID", "F_OPT2", 82, 1},
    {"CID", "TLCTYPE", 83, 1},
    {"CID", "SDR_FlshPLLFreq_TY6395", 88, 1},
    {"CID", "FlashOutputDriving_TY6395", 96, 1},
};

// Drive-strength keys by FormFactor: the four bytes 84..87, and the sub code when all are 0.
struct DriveStrengths {
    const char* keys[4];
    int subCode;
};
// Indexed by FormFactor. Rows 1 to 3 name the same two keys twice, so bytes 86 and 87 repeat 84
// and 85. The QC check compares bytes 84 and 85 using its own list of the first two keys, so a
// renamed key must change in both.
constexpr DriveStrengths kStrengths[4] = {
    {{"SDR_DRVSetting1_TY6395", "SDR_DRVSetting2_TY6395", "DDR_DRVSetting1_TY6395",
      "DDR_DRVSetting2_TY6395"},
     0x0B},
    {{"2_5Inch_DRVSetting_1", "2_5Inch_DRVSetting_2", "2_5Inch_DRVSetting_1",
      "2_5Inch_DRVSetting_2"},
     0x0C},
    {{"mSATA_DRVSetting_1", "mSATA_DRVSetting_2", "mSATA_DRVSetting_1", "mSATA_DRVSetting_2"},
     0x0D},
    {{"NGFF_DRVSetting_1", "NGFF_DRVSetting_2", "NGFF_DRVSetting_1", "NGFF_DRVSetting_2"}, 0x0E},
};

// Writes the bit either way, so a bit preset by the template does not survive a setting that is
// off.
void PutBit(uint8_t* p, int bit, bool on) {
    if (on)
        *p |= static_cast<uint8_t>(1u << bit);
    else
        *p &= static_cast<uint8_t>(~(1u << bit));
}

// Keeps the low 16 bits, high byte first: 300 becomes 01 2C.
void PutBe16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// A page count outside this list becomes 0 and is not reported.
int PageCode(int pages) {
    switch (pages) {
        case 64:
            return 1;
        case 128:
            return 2;
        case 192:
            return 3;
        case 256:
            return 4;
        case 258:
            return 5;
        case 512:
            return 6;
        case 516:
            return 7;
        default:
            return 0;
    }
}

int PageSizeCode(int kb) { return kb == 4 ? 1 : kb == 8 ? 2 : kb == 16 ? 3 : kb == 32 ? 4 : 0; }
int ChipCode(int chips) { return chips == 2 ? 1 : chips == 4 ? 2 : 0; }
int PllCode(int v) {
    static const int kCodes[4] = {0x12, 0x18, 0x1F, 0x26};
    return v >= 0 && v < 4 ? kCodes[v] : 0;
}

}  // namespace

const LegacyPretestField* LegacyPretestFields(int* count) {
    *count = static_cast<int>(sizeof(kFields) / sizeof(kFields[0]));
    return kFields;
}

// Low 3 and high 2 give 23h; low 3 and high 0 give F3h. Low must be at most 15, as a larger value
// would carry into the high nibble.
uint8_t LegacyPretestByte20(int low, int high) {
    const int l = low ? low : 15;
    const int h = high ? (high * 16) % 256 : 240;
    return static_cast<uint8_t>(l + h);
}

bool LegacyToshibaFlashSeen(const uint8_t* reply) {
    // Walks 64 entries of 8 bytes. Other makers are skipped, so the first 98h or ECh decides; with
    // neither the answer is false.
    for (int at = 48; at <= 552; at += 8) {
        if (reply[at] == 0x98) return true;
        if (reply[at] == 0xEC) return false;
    }
    return false;
}

int TY6395Test::BuildPretestBlock(const uint8_t* reply, uint8_t* block) {
    TY6395Job& j = Job;
    // A table file that is missing: the port cell in red with the TCP link, else a message
    // box that holds only this port's thread.
    const LegacyMissingFileReport report = [this](const std::string& text) {
        const int column = g_ListColumnIndex[COL_STATUS];
        if (g_TcpConnected) {
            if (Job.PortList && column > 0) {
                Job.PortList->SetCellTextColor(RED, Job.RowIndex, column);
                Job.PortList->SetCellText(Job.RowIndex, column, text);
            }
        } else {
            mp::ShowMessage(text, "", mp::MB_OK);
        }
    };

    memset(block, 0, kBlock);
    if (j.PretestBuffer && j.PretestBufferSize >= kLegacyPretestTemplateSize)
        memcpy(block, j.PretestBuffer, kLegacyPretestTemplateSize);
    // These cases touch only bits 2 to 4, which the later changes to byte 12 leave alone. An
    // unlisted mode keeps the template's bits.
    switch (j.ParamByte12Mode) {
        case 0:
            block[12] |= 0x10;
            break;
        case 1:
            block[12] &= 0xEF;
            break;
        case 2:
            block[12] |= 0x04;
            break;
        case 3:
            block[12] |= 0x08;
            break;
        default:
            break;
    }

    std::string configPath, cidPath;
    if (!LegacyConfigFilePath(j, &configPath) || !LegacyCidFilePath(j, &cidPath)) {
        report("The configuration name cannot name a configuration file!");
        return 0;
    }
    const mp::ProfileSnapshot config(configPath);
    auto test = [&](const char* key) { return config.GetInt("TEST", key, 0); };
    // Reads the CID section of the configuration file. Only StrongPageOffset below comes from the
    // separate CID file, and it selects the record in both the strong and the weak page table.
    auto cid = [&](const char* key) { return config.GetInt("CID", key, 0); };
    const int strongRecord = mp::ProfileInt(cidPath, "CID", "StrongPageOffset", 0);
    const int retryTable = cid("READRETRYTABLE1");
    const bool tlc = cid("BITSPERCELL") == 3 && cid("TLCTYPE") != 0;

    // Every patch must land inside the image: refuse a short one before anything changes.
    const int needed = (tlc ? kLegacyTlcTablesAt[2] : kLegacyWeakPageTableAt) + kRecord;
    if (!j.PretestBuffer || j.PretestBufferSize < needed) {
        char text[160];
        snprintf(text, sizeof(text),
                 "The pretest image of %d bytes is too short for its flash tables (%d bytes "
                 "needed)!",
                 j.PretestBuffer ? j.PretestBufferSize : 0, needed);
        report(text);
        return 0;
    }

    uint8_t tlcTables[3][kRecord] = {};
    // A TLC table that cannot be read ends the build like the other table files: the pretest
    // must not run with zeroed tables.
    if (tlc && !LoadTLCTables(cid("TLCTYPE"), tlcTables[0], tlcTables[1], tlcTables[2], report))
        return 0;

    // Read into local buffers first, so a missing table file leaves the image as it was.
    uint8_t strong[kRecord], weak[kRecord], retry[kRecord];
    if (!LegacyReadTableRecord("\\Firmware\\6395AA\\StrongPageTable.bin", strongRecord, strong,
                               report) ||
        !LegacyReadTableRecord("\\Firmware\\6395AA\\WeakPageTable.bin", strongRecord, weak, report))
        return 0;
    // The setting counts from 1 and the file's records from 0, so 3 reads record 2. With 0 or 99
    // the image keeps the retry table it already has.
    const bool useRetry = retryTable > 0 && retryTable != 99;
    if (useRetry) {
        if (!LegacyReadTableRecord("\\Firmware\\6395AA\\retry_table_6395.bin", retryTable - 1,
                                   retry, report))
            return 0;
        char line[40];
        snprintf(line, sizeof(line), "RRTable is %d!\n", retryTable);
        mp::DebugOutput(line);
    }
    uint8_t* image = j.PretestBuffer;
    if (useRetry) memcpy(image + kLegacyRetryTableAt, retry, kRecord);
    memcpy(image + kLegacyStrongPageTableAt, strong, kRecord);
    memcpy(image + kLegacyWeakPageTableAt, weak, kRecord);

    int count = 0;
    const LegacyPretestField* fields = LegacyPretestFields(&count);
    for (int i = 0; i < count; ++i) {
        const int v = config.GetInt(fields[i].section, fields[i].key, 0);
        if (fields[i].size == 2)
            PutBe16(block + fields[i].offset, v);
        else
            block[fields[i].offset] = static_cast<uint8_t>(v);
    }

    // The low nibble is the interleave, which QC reads back from the stored block. An
    // InterleaveWay of 4 with DRAMCLOCK on and DUALDRAM off gives 14h.
    block[11] =
        static_cast<uint8_t>((test("InterleaveWay") & 0x0F) | (test("DRAMCLOCK") ? 0x10 : 0) |
                             (test("DUALDRAM") ? 0x20 : 0));
    PutBit(&block[12], 0, test("STRONGPAGEMODE") == 1);
    PutBit(&block[12], 1, test("InternalInterleave") == 1);
    // Clear only when Toshiba flash is seen first and TOSHIBASHIFT is 0.
    PutBit(&block[12], 5, !LegacyToshibaFlashSeen(reply) || test("TOSHIBASHIFT") != 0);
    PutBit(&block[12], 6, test("ForceOneplane") == 1 || test("DISABLETWOPLANE_DATABASE") == 1);
    PutBit(&block[12], 7, test("EnableSyncMode") == 1);

    uint32_t capacity = 0;
    if (j.UserCapacitySet) {
        capacity = static_cast<uint32_t>(j.UserCapacity);
    } else {
        capacity = j.CapacityIDEMA ? LegacyIdemaCapacity(j.CapacityIndex)
                                   : LegacyNominalCapacity(j.CapacityIndex);
        // The derived capacity is kept in Job, so a repeated call takes the branch above while the
        // flag stays set. A result of 0 leaves the flag clear and sends zeros in bytes 21 to 24.
        if (capacity) {
            j.UserCapacity = static_cast<int>(capacity);
            j.UserCapacitySet = 1;
        }
    }
    // ORed over the template, so the high nibble holds exactly this ratio only if the template has
    // zeros there; QC compares that nibble.
    block[13] |= static_cast<uint8_t>(test("SPAREBLOCKRATIO") << 4);
    PutBit(&block[13], 0, j.UserCapacitySet != 0);
    PutBit(&block[13], 1, cid("SPEEDUPPRETEST") != 0);
    PutBit(&block[13], 2, cid("ADJUSTTRANNINGFAILBYPASS") != 0);
    PutBit(&block[13], 3, cid("PROGRAMFAILHANDLE") != 0);
    if (j.UserCapacitySet) block[14] = 0;
    block[15] &= 0xFB;
    const int extend = test("EXTENDBLOCK");
    block[16] |= static_cast<uint8_t>(extend >> 8);
    block[17] |= static_cast<uint8_t>(extend);
    // Vendors 5 and 6 are stored as 0. Setting 1, vendor 2 and size 3 pack to 35h; a vendor above
    // 7 would reach into the size nibble.
    const int vendor = test("DRAMVENDOR") == 5 || test("DRAMVENDOR") == 6 ? 0 : test("DRAMVENDOR");
    block[18] =
        static_cast<uint8_t>(test("DRAMSetting") | vendor << 1 | (test("DRAMSize") & 0x0F) << 4);
    block[19] = j.ParamByte19;
    // The alternative pair is taken literally, so a 0 nibble stays 0: low 3 and high 0 give 03h
    // here, but F3h through LegacyPretestByte20.
    block[20] = j.ParamByte20Alt
                    ? static_cast<uint8_t>(j.ParamByte20AltLow | j.ParamByte20AltHigh * 16)
                    : LegacyPretestByte20(j.ParamByte20Low, j.ParamByte20High);
    for (int i = 0; i < 4; ++i) block[21 + i] = static_cast<uint8_t>(capacity >> (24 - 8 * i));
    PutBit(&block[25], 6, test("FORCESLCMODE") != 0);
    // Unless both switches are on, bytes 28 and 29 keep the template's values.
    if (j.RDTCheckMode && j.PretestBadTHMode) PutBe16(block + 28, j.PretestBadThreshold);
    PutBit(&block[30], 0, j.ParamByte20Alt != 0);
    PutBit(&block[30], 1, j.ParamByte30Bit1 != 0);
    PutBit(&block[30], 3, j.ParamByte30Bit3 != 0);

    // Exactly ten characters, without the terminating zero: an eleventh byte would overwrite the
    // flash ID that the field table has already put in byte 58.
    memcpy(block + 48, "TY6395PARA", 10);
    block[64] = static_cast<uint8_t>(cid("BLOCKCNTPERDIE") / 1024);
    block[65] = static_cast<uint8_t>(PageCode(cid("PAGEPERBLOCK")));
    block[66] = static_cast<uint8_t>(PageSizeCode(cid("PAGESIZE")));
    block[70] = static_cast<uint8_t>(ChipCode(cid("INTERNALCHIPNUM")));
    // The two modes read different keys. In hundreds, a BLOCKENDURANCENUM of 3000 is stored as 30,
    // that is 00 1E.
    PutBe16(block + 72,
            j.EnduranceInHundreds ? cid("BLOCKENDURANCENUM") / 100 : cid("BLOCKENDURANCE"));
    block[74] = cid("PWRONINTERFACE") == 0 ? 1 : 2;
    block[75] = static_cast<uint8_t>(cid("FLASHINTERFACE") + 1);
    block[76] = static_cast<uint8_t>(cid("CMDOPT1") | 0x04);
    block[81] = test("TOSHIBASHIFT") ? 1 : 0;
    block[89] =
        static_cast<uint8_t>(cid("ENPLLFREQUENCYSETTING") ? PllCode(cid("PLLFREQUENCYSETTING"))
                                                          : cid("DDR_FlshPLLFreq_TY6395"));

    // Another form factor leaves bytes 84 to 87 at 0 and skips the check.
    if (j.FormFactor >= 0 && j.FormFactor < 4) {
        const DriveStrengths& d = kStrengths[j.FormFactor];
        int sum = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = cid(d.keys[i]);
            block[84 + i] = static_cast<uint8_t>(v);
            sum += v;
        }
        // Drive strengths that are all 0 count as not configured. The image already holds the new
        // page tables by now, but Pretest stops on the 0 and sends nothing.
        if (sum == 0) {
            j.SubErrorCode = d.subCode;
            return 0;
        }
    }
    // Must follow the weak page copy: the first TLC table has the same offset, 0x10320, and
    // replaces it.
    if (tlc)
        for (int t = 0; t < 3; ++t) memcpy(image + kLegacyTlcTablesAt[t], tlcTables[t], kRecord);
    return 1;
}
