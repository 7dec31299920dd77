// What the production page reads from the selected configuration when a run starts: the
// run settings of the Start handler, the copy-compare test, the QC checks with their expected
// values, the CID options and DRAM settings that the QC check compares, the expected flash ID
// and the serial-number rule. Every per-port worker copies these blocks unchanged into its
// drive's PortTestSetting.
//
// All readers take the configuration file's path ("<program>\Config\<name>.ini"); a missing
// file or key gives the key's default.
#pragma once

#include <cstdint>
#include <string>

#include "engine/mp_engine.h"  // QcSettings: the QC record the engine compares against

// The settings of the Start handler (ReadRunSettings), in the order they are read.
struct RunSettings {
    int timeout = 1;             // [TEST] TIMEOUT, seconds; 0 = no overall time-out
    char model[41] = {};         // [TEST] MODELSTRING, at most 40 characters
    int pretest = 1;             // [TEST] PRETEST
    int pretestOption = 0;       // [TEST] PRETEST_OPTION
    int downloadIsp = 1;         // [TEST] DOWNLOADISP
    int ispType = 0;             // [TEST] ISP_TYPE
    int copyCompare = 1;         // [TEST] COPYCOMPARE
    int doRdt = 0;               // [CID] DoRDT
    int checkRdt = 0;            // [TEST] CHECKRDT (the Parameter page's default)
    int qc = 1;                  // [TEST] QC
    int qcReadOk = 1;            // 0 when the QC reader failed; later keys keep defaults
    int adjustChannelCe = 0;     // [TEST] AdjustChannelCE
    uint8_t restrictCe[4] = {};  // [CID] RestrictCH0CE .. RestrictCH3CE
    int wwn16 = 1;               // [CID] WWN16
    int enLoadPsidFile = 0;      // [CID] EnLoadPSIDFile
    int flashIsB16B17 = 0;       // [TEST] FLASHNAME holds "B16" or "B17"
    int aes = 0;                 // [CID] AES
    int tcg = 0;                 // [CID] TCG
    char psid[33] = {};          // [CID] PSID, at most 32 characters
    char msid[33] = {};          // [CID] MSID, at most 32 characters
    int enTrelbyWwn = 0;         // [CID] EnTRELBYWWN
    int enMavroWwn = 0;          // [CID] EnMAVROWWN
};

struct CopyCompareSettings {
    int type = 0;                // [TEST] COPYCOMPARETYPE
    int percentage = 0;          // [TEST] COPYCOMPAREPERCENTAGE
    int percentageMb = 0;        // [TEST] COPYCOMPAREPERCENTAGEMB
    int failCountMode = 0;       // [TEST] COPYCOMPAREFAILCOUNT
    int unused = 0;              // no reader fills it
    int randomOrder = 0;         // [TEST] COPYCOMPARERANDOM
    int lbaCount = 0;            // [TEST] COPYCOMPARELBACOUNT
    int patterns[16] = {};       // [CopyCmpPattern] "0", "1", ...
    int patternCount = 0;        // how many codes the last read set (the table keeps older codes)
    char patternOrder[64] = {};  // [TEST] COPYCOMPAREPATTERNORDER
};

struct SerialRuleSettings {
    char first[21] = {};  // [TEST] SERIALBEGIN
    int rule = 0;         // [TEST] SNRULE
    int length = 10;      // [TEST] SNLEN + 10
    char mask[21] = {};   // [TEST] SERIALMASK
    char end[21] = {};    // [TEST] SERIALEND
};

// Every block the production page keeps between its start and the workers.
struct RunSettingBlocks {
    RunSettings run;
    CopyCompareSettings copyCompare;
    QcSettings qc;  // with the CID and DRAM groups the QC compares
    uint8_t flashId[6] = {};
    SerialRuleSettings serial;
};

void ReadCopyComparePatterns(const std::string& config, CopyCompareSettings* out);
void ReadCopyCompareSettings(const std::string& config, CopyCompareSettings* out);
void ReadCidCheckSettings(const std::string& config, CidCheckSettings* out);
void ReadDramSettings(const std::string& config, DramCheckSettings* out);
// 1, or 0 when the ID-table file of [QC] CheckIDTableFilePath cannot be read.
int ReadQcSettings(const std::string& config, QcSettings* qc, CidCheckSettings* cid,
                   DramCheckSettings* dram);
void ReadConfigFlashId(const std::string& config, uint8_t flashId[6]);
// The flash ID bytes that start a flash-database line ([TEST] FLASHDBINFO).
void FlashIdOfLine(const char* line, uint8_t flashId[6]);
// 1 when the configuration's [TEST] FLASHNAME names a B16 or B17 part, else 0.
int ConfigFlashIsB16B17(const std::string& config);
// The 8-byte version at offset 8 of the ISP firmware piece of this kind (0 normal, 1 self
// test, 2 NR) under "\Firmware\4810\OriginalFW\"; 1 when read, 0 with dest unchanged.
int ReadIspPieceVersion(int kind, char dest[8]);
void ReadSerialSettings(const std::string& config, SerialRuleSettings* out);

// The Start handler's reader: the RunSettings table in order, with the copy-compare reader
// when COPYCOMPARE is on and the QC and flash-ID readers when QC is on; a failed QC read
// leaves every later key at its default.
void ReadRunSettings(const std::string& config, RunSettingBlocks* blocks);
