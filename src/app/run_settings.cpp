/*
 * Reads the run's settings from the configuration's INI sections into the blocks the test steps
 * work with. ReadRunSettings fills the run fields and calls the copy-compare and QC readers when
 * those steps are on. ReadQcSettings in turn calls the CID, DRAM and firmware-version readers, and
 * a QC-only start can call it directly. Each reader works on the path it is given and writes to
 * the caller's block. A value behind a switch that is off is not written, so a block has to be
 * reset before it is read again.
 */
#include "app/run_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "config/config_file.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// Also the buffer size for the ID-table file: 1,048,576 bytes.
constexpr size_t kIspPieceLimit = 1u << 20;  // larger pieces are not supported

struct Reader {
    // A reference, so the path string has to outlive the Reader.
    const std::string& file;
    int Int(const char* section, const char* key, int def) const {
        return GetPrivateProfileInt(section, key, def, file.c_str());
    }
    // Text into a zeroed buffer of size bytes.
    void Text(const char* section, const char* key, const char* def, char* out, size_t size) const {
        // Zeroing first gives known bytes behind the text, which callers that copy or test whole
        // arrays depend on. A value of size characters or more is cut to size - 1.
        memset(out, 0, size);
        GetPrivateProfileString(section, key, def, out, static_cast<uint32_t>(size), file.c_str());
    }
    // A fixed field without a terminator: the first size characters of the value.
    void Field(const char* section, const char* key, char* out, size_t size) const {
        // The extra byte takes the terminator, so an 8-character version keeps all its characters;
        // Text straight into 8 bytes would keep 7.
        std::vector<char> text(size + 1, 0);
        Text(section, key, "", text.data(), text.size());
        memcpy(out, text.data(), size);
    }
    // For keys whose default is given as text. atoi takes the leading digits and gives 0 for empty
    // or non-numeric text.
    int Decimal(const char* section, const char* key, const char* def) const {
        char text[64];
        Text(section, key, def, text, sizeof text);
        return atoi(text);
    }
};

}  // namespace

void ReadCopyComparePatterns(const std::string& config, CopyCompareSettings* out) {
    // The table as Start's check and the page read it: a value that is no hexadecimal number
    // is marked, so the step refuses it rather than filling with zeros.
    const std::vector<int> table = LoadCopyComparePatternTable(config);
    // Surplus table entries are dropped. Slots from n on keep their old contents, so users of the
    // patterns must stop at patternCount.
    const size_t n = std::min(table.size(), std::size(out->patterns));
    for (size_t i = 0; i < n; ++i) out->patterns[i] = table[i];
    out->patternCount = static_cast<int>(n);
}

void ReadCopyCompareSettings(const std::string& config, CopyCompareSettings* out) {
    const Reader r{config};
    out->type = r.Int("TEST", "COPYCOMPARETYPE", 0);
    out->percentage = r.Int("TEST", "COPYCOMPAREPERCENTAGE", 0);
    out->percentageMb = r.Int("TEST", "COPYCOMPAREPERCENTAGEMB", 0);
    out->failCountMode = r.Int("TEST", "COPYCOMPAREFAILCOUNT", 0);
    out->randomOrder = r.Int("TEST", "COPYCOMPARERANDOM", 0);
    out->lbaCount = r.Int("TEST", "COPYCOMPARELBACOUNT", 0);
    ReadCopyComparePatterns(config, out);
    r.Text("TEST", "COPYCOMPAREPATTERNORDER", "", out->patternOrder, sizeof out->patternOrder);
}

void ReadCidCheckSettings(const std::string& config, CidCheckSettings* c) {
    // The block is reset before any key is read, so fields behind a switch hold their defaults and
    // not the values of an earlier configuration.
    const Reader r{config};
    *c = CidCheckSettings{};
    const auto I = [&](const char* key, int def = 0) { return r.Int("CID", key, def); };
    const auto D = [&](const char* key, const char* def) { return r.Decimal("CID", key, def); };
    c->programFailHandle = I("PROGRAMFAILHANDLE");
    c->hwWriteProtect = I("HwWriteProtect");
    c->ataWriteCache = I("EnATAWriteCache");
    c->flushDram = I("FlushDRAM");
    c->smartEnabled = I("EnableSMART");
    c->devslp = I("SupportDEVSLP");
    c->fwPartialToSlumber = I("FwPartialToSlumber");
    c->standby = I("STANDBY");
    c->phyEvent = I("PHYEvent");
    c->disableSmartC7 = I("DisableSmartC7");
    c->smartC7Be0 = I("SmartC7Be0");
    c->flashCacheProgram = I("FlashCacheProgram");
    c->unc = I("ENUNC");
    c->toggleDasp = I("ToggleDASP");
    c->disableSsc = I("DisableSSC");
    c->disableSmartTemp = I("DisableSmartTemp");
    c->devSlpNoSlb = I("DevSlpNoSlb");
    c->hipm = I("HIPM");
    c->dipm = I("DIPM");
    c->outputUart = I("OutputUART");
    c->sct = I("SCT");
    c->fixDeviceTemperature = I("FixDeviceTemperature");
    c->peakTemp = I("SetPeakTemp", 255);
    // 255 stands for no SetPeakTemp. A missing key and a written 255 both fall back to MaxTemp54,
    // which gives 0 when it is missing too.
    if (c->peakTemp == 255) c->peakTemp = I("MaxTemp54");
    c->wwn16 = I("WWN16");
    c->wwn = I("WWN");
    c->earlyMoveRetire = I("ENEARLYMOVERETIRE");
    c->disableDirectWrite = I("DisableL06BDirectWrite");
    c->rdtLedLowActive = I("RDTLedLowActive");
    c->odtAndDiffClock = I("EnableODTandDiffClock");
    c->doRdt = I("DoRDT");
    c->doLts = I("DoLTS");
    c->forceImSetFeature = I("ForceIMSetFeature");
    c->smart5Be0 = I("Smart5Be0");
    c->smartC3Be0 = I("SmartC3Be0");
    c->smartC4Be0 = I("SmartC4Be0");
    c->thermalThrottling = I("EnThermalThrottling");
    if (g_ShowIgnoreEraseFailStatus) c->ignoreEraseFailStatus = I("IgnoreEraseFailStatus");
    if (g_ShowTMP102 || g_ShowTMP10X) c->tmp102 = I("TMP102");
    c->aes = I("AES");
    // TCG is read only when AES is on, so with AES=0 tcg keeps its default whatever the file says.
    // The keys below, and PSID and MSID at the end, need both to be nonzero.
    const bool secure = c->aes && (c->tcg = I("TCG")) != 0;
    if (secure) {
        c->ieee1667 = I("IEEE1667");
        c->opalite = I("Opalite");
        c->pyrite = I("Pyrite");
    }
    // The casts in this group keep the low byte: a value of 300 would be stored as 44.
    c->flashDdrSpeed = static_cast<uint8_t>(I("FlashDDRSpeed"));
    c->maxSataSpeed = static_cast<uint8_t>(I("MaxSATAspeed"));
    c->readRetryIteration = static_cast<uint8_t>(D("ReadRetryIteration", "1"));
    c->smartVendorId = static_cast<uint8_t>(D("SmartVendorID", "0"));
    c->earlyMoveTh = static_cast<uint8_t>(I("EarlyMoveTH"));
    c->earlyRetireTh = static_cast<uint8_t>(I("EarlyRetireTH"));
    if (g_ShowSataSignalAdjustment) {
        // The keys count generations from 1 and the arrays from 0. With no keys in the file, the
        // amplitudes are 84, 84 and 96 and each pre-emphasis is 21.
        static const char* const kAmplitude[3] = {"84", "84", "96"};
        for (int g = 0; g < 3; ++g) {
            char key[32];
            snprintf(key, sizeof key, "SataTxPreEmphasisGen%d", g + 1);
            c->sataTxPreEmphasis[g] = static_cast<uint8_t>(D(key, "21"));
            snprintf(key, sizeof key, "SataTxAmplitudeGen%d", g + 1);
            c->sataTxAmplitude[g] = static_cast<uint8_t>(D(key, kAmplitude[g]));
        }
    }
    c->thermalStage[0] = static_cast<uint8_t>(D("ThermalThrottlingStage1", "85"));
    c->thermalStage[1] = static_cast<uint8_t>(D("ThermalThrottlingStage2", "100"));
    c->thermalStage[2] = static_cast<uint8_t>(D("ThermalThrottlingStage3", "120"));
    if (g_ShowTMP10X) c->tmp10xAddr = static_cast<uint8_t>(I("TMP10XADDR"));
    c->adjustTemperature = I("AdjustTemperatureValue");
    // Kept to 16 bits: 70000 becomes 70000 - 65536 = 4464. A missing key reads as empty text and
    // gives 0.
    c->earlyRetirePe = D("EarlyRetirePE", "") & 0xFFFF;
    c->sscRange = I("SSCRange");
    c->extendEraseInterval = I("ExtendEraseInterval");
    if (g_ShowOutputDriveStrength) c->outputDriveStrength = I("ODS_VALUE", 255);
    if (g_ShowSataSignalAdjustment) c->sataRxEqualizer = I("SataRxEqualizer");
    // The separate SLC and TLC keys take precedence. The single NandPECycle key goes into
    // nandPeCycleSlc, and nandPeCycleTlc then stays at its default.
    if (g_ShowNandPECycle_SLCTLC) {
        c->nandPeCycleSlc = D("NandPECycle_SLC", "0");
        c->nandPeCycleTlc = D("NandPECycle_TLC", "0");
    } else if (g_ShowNandPECycle) {
        c->nandPeCycleSlc = D("NandPECycle", "0");
    }
    // These are fixed fields: a value as long as the array leaves no terminator, so users must go
    // by the array's size.
    r.Field("CID", "WWNStr", c->wwnText, sizeof c->wwnText);
    r.Field("CID", "WWN16StrBackup", c->wwn16Backup, sizeof c->wwn16Backup);
    if (secure) {
        r.Field("CID", "PSID", c->psid, sizeof c->psid);
        r.Field("CID", "MSID", c->msid, sizeof c->msid);
    }
}

void ReadDramSettings(const std::string& config, DramCheckSettings* d) {
    const Reader r{config};
    d->dramSetting = r.Int("TEST", "DRAMSetting", 0);
    d->dramSize = r.Int("TEST", "DRAMSize", 0);
    d->dramVendor = r.Int("TEST", "DRAMVENDOR", 0);
    d->dramClock = r.Int("TEST", "DRAMCLOCK", 0);
    d->dualDram = r.Int("TEST", "DUALDRAM", 0);
    d->dramTestLoop = r.Int("TEST", "DRAMTESTLOOP", 0);
    d->enableDramEcc = r.Int("TEST", "EnableDramECC", 0);
}

int ReadIspPieceVersion(int kind, char dest[8]) {
    static const char* const kPieces[3] = {"ISP4810.bin", "ISP_SelfTest.bin", "ISP4810NR.bin"};
    // An unknown kind is treated as 0, which is also the one kind with a second file to fall back
    // on.
    if (kind < 0 || kind > 2) kind = 0;
    const auto piece = [](const char* name) {
        return mp::ProgramPath(std::string("\\Firmware\\4810\\OriginalFW\\") + name);
    };
    std::vector<uint8_t> data(kIspPieceLimit, 0);
    int ok = ReadWholeFile(piece(kPieces[kind]).c_str(), data.data(), 0, kIspPieceLimit);
    if (!ok && kind == 0)
        ok = ReadWholeFile(piece("ISP7300.bin").c_str(), data.data(), 1, kIspPieceLimit);
    if (!ok) return 0;
    // The version is the eight bytes at offsets 8 to 15 of the piece. dest gets no terminator, and
    // when 0 is returned it has been left as it was.
    memcpy(dest, data.data() + 8, 8);
    return 1;
}

// Returns 0 in one case, an ID-table file that cannot be read, and the settings after the table
// are then still unread. cid and dram are filled on conditions, so the callers reset them first.
int ReadQcSettings(const std::string& config, QcSettings* qc, CidCheckSettings* cid,
                   DramCheckSettings* dram) {
    const Reader r{config};
    qc->checkIDTable = r.Int("QC", "CheckIDTable", 0);
    if (qc->checkIDTable) {
        r.Text("QC", "CheckIDTableFilePath", "", qc->idTableFilePath, sizeof qc->idTableFilePath);
        // Cleared before the file is read, so a failed read leaves no earlier table behind.
        memset(qc->idTable, 0, sizeof qc->idTable);
        std::vector<uint8_t> file(kIspPieceLimit, 0);
        if (!ReadWholeFile(qc->idTableFilePath, file.data(), 1, file.size())) return 0;
        memcpy(qc->idTable, file.data(), sizeof qc->idTable);
    }
    qc->checkModelName = r.Int("QC", "CheckModelName", 0);
    char model[41];
    r.Text("TEST", "MODELSTRING", "SSD DISK", model, sizeof model);
    // Copies as many bytes as modelString has, which must not be more than the 41 of the buffer.
    memcpy(qc->modelString, model, sizeof qc->modelString);
    qc->checkVendorSpecific = r.Int("QC", "CheckVendorSpecific", 0);
    r.Field("TEST", "VENDORSPECIFIC", qc->vendorSpecific, sizeof qc->vendorSpecific);
    qc->checkSN = r.Int("QC", "CheckSN", 0);
    qc->checkFWVer = r.Int("QC", "CheckFWVer", 0);

    // An empty version is taken from the ISP firmware piece of the configured kind.
    const auto version = [&](const char* key, char dest[8]) {
        r.Field("TEST", key, dest, 8);
        // Field pads with zeros, so two leading zero bytes mean a missing or empty key. A
        // configured version, even of one character, is kept.
        if (dest[0] || dest[1]) return;
        // cid gets these two values even with CheckCID off. With it on, ReadCidCheckSettings later
        // resets the block and reads them again.
        cid->doRdt = r.Int("CID", "DoRDT", 0);
        cid->doLts = r.Int("CID", "DoLTS", 0);
        qc->ispType = r.Int("TEST", "ISP_TYPE", 0);
        // ISP_TYPE 1 and 2 choose their own piece, and other values use piece 0. When no piece can
        // be read, dest stays all zeros.
        ReadIspPieceVersion(qc->ispType == 1 || qc->ispType == 2 ? qc->ispType : 0, dest);
    };
    version("FIRMWAREVERSION", qc->firmwareVersion);
    version("ISPVersion", qc->ispVersion);

    // A QC station's QC turns both checks on whatever [QC] says (SetQCToolChecks): what they
    // compare with is read then too.
    qc->checkCID = r.Int("QC", "CheckCID", 0);
    if (qc->checkCID || g_BeQCTool) ReadCidCheckSettings(config, cid);
    qc->checkDramSetting = r.Int("QC", "CheckDramSetting", 0);
    if (qc->checkDramSetting || g_BeQCTool) ReadDramSettings(config, dram);
    qc->checkDiskSize = r.Int("QC", "CheckDiskSize", 0);
    qc->capacityType = r.Int("TEST", "CAPACITYTYPE", 0);
    qc->diskSize = r.Int("TEST", "DISKSIZE", 0);
    r.Text("TEST", "MANUALCAP", "", qc->manualCap, sizeof qc->manualCap);
    qc->checkFormFactor = r.Int("QC", "CheckFormFactor", 0);
    qc->formFactor = r.Int("TEST", "FormFactor", 1);
    qc->pretestOption = r.Int("TEST", "PRETEST_OPTION", 0);
    qc->diskType = r.Int("TEST", "DISKTYPE", 0);
    // The configured value is 10 below the length: SNLEN=5 gives 15, and a missing key gives 10.
    qc->snLength = r.Int("TEST", "SNLEN", 0) + 10;
    return 1;
}

void ReadConfigFlashId(const std::string& config, uint8_t flashId[6]) {
    const Reader r{config};
    std::vector<char> line(2048, 0);
    r.Text("TEST", "FLASHDBINFO", "", line.data(), line.size());
    FlashIdOfLine(line.data(), flashId);
}

void FlashIdOfLine(const char* line, uint8_t flashId[6]) {
    // The station's own flash line separates its fields with spaces; commas are accepted too.
    memset(flashId, 0, 6);
    const char* p = line;
    for (int i = 0; i < 6 && *p; ++i) {
        while (*p == ',' || *p == ' ') ++p;
        if (!*p) break;
        // A field's first two characters are used and the rest is skipped. The line "12 34 5"
        // passes the pairs 1 and 2, 3 and 4, then 5 with a filled-in 0 because the line ends
        // there. Bytes without a field stay 0.
        flashId[i] = static_cast<uint8_t>(HexPairToInt(p[0], p[1] ? p[1] : '0'));
        while (*p && *p != ',' && *p != ' ') ++p;
    }
}

int ConfigFlashIsB16B17(const std::string& config) {
    const Reader r{config};
    char flashName[256];
    r.Text("TEST", "FLASHNAME", "", flashName, sizeof flashName);
    // The match is case-sensitive and may stand anywhere in the name; an empty name gives 0.
    return strstr(flashName, "B16") || strstr(flashName, "B17") ? 1 : 0;
}

void ReadSerialSettings(const std::string& config, SerialRuleSettings* out) {
    // The range as the Parameter page shows it: cut to the length, laid under the mask.
    const ConfigValues v = ReadSerialRange(config, g_SN16 != 0);
    out->rule = v.SNRULE;
    out->length = SerialLength(v);
    // The copies take the size of the destination, so the arrays in ConfigValues must be at least
    // as large.
    std::memcpy(out->first, v.SERIALBEGIN, sizeof out->first);
    std::memcpy(out->end, v.SERIALEND, sizeof out->end);
    std::memcpy(out->mask, v.SERIALMASK, sizeof out->mask);
}

void ReadRunSettings(const std::string& config, RunSettingBlocks* b) {
    const Reader r{config};
    RunSettings& s = b->run;
    s.timeout = r.Int("TEST", "TIMEOUT", 1);
    r.Text("TEST", "MODELSTRING", "SSD DISK", s.model, sizeof s.model);
    s.pretest = r.Int("TEST", "PRETEST", 1);
    s.pretestOption = r.Int("TEST", "PRETEST_OPTION", 0);
    s.downloadIsp = r.Int("TEST", "DOWNLOADISP", 1);
    s.ispType = r.Int("TEST", "ISP_TYPE", 0);
    s.copyCompare = r.Int("TEST", "COPYCOMPARE", 1);
    // With the step off, the copy-compare block is not read and keeps its earlier contents.
    if (s.copyCompare) ReadCopyCompareSettings(config, &b->copyCompare);
    s.doRdt = r.Int("CID", "DoRDT", 0);
    s.checkRdt = r.Int("TEST", "CHECKRDT", 0);
    s.qc = r.Int("TEST", "QC", 1);
    // A run without the QC step counts as read, so 0 here means that ReadQcSettings failed.
    s.qcReadOk = 1;
    if (s.qc) {
        // ReadQcSettings fills these two parts only in some cases; the reset keeps values of an
        // earlier start out of this one.
        b->qc.cid = CidCheckSettings{};
        b->qc.dram = DramCheckSettings{};
        s.qcReadOk = ReadQcSettings(config, &b->qc, &b->qc.cid, &b->qc.dram);
        // The flash ID and the fields after it then keep their earlier values, so a caller has to
        // test qcReadOk before it uses the block.
        if (!s.qcReadOk) return;
    }
    ReadConfigFlashId(config, b->flashId);
    s.adjustChannelCe = r.Int("TEST", "AdjustChannelCE", 0);
    for (int ch = 0; ch < 4; ++ch) {
        char key[32];
        // The keys run from RestrictCH0CE to RestrictCH3CE; a missing one gives 0.
        snprintf(key, sizeof key, "RestrictCH%dCE", ch);
        s.restrictCe[ch] = static_cast<uint8_t>(r.Int("CID", key, 0));
    }
    s.wwn16 = r.Int("CID", "WWN16", 1);
    s.enLoadPsidFile = r.Int("CID", "EnLoadPSIDFile", 0);
    s.flashIsB16B17 = ConfigFlashIsB16B17(config);
    // Unlike in ReadCidCheckSettings, TCG, PSID and MSID are read whatever AES says. The two texts
    // are terminated here, so each holds one character less than its array.
    s.aes = r.Int("CID", "AES", 0);
    s.tcg = r.Int("CID", "TCG", 0);
    r.Text("CID", "PSID", "", s.psid, sizeof s.psid);
    r.Text("CID", "MSID", "", s.msid, sizeof s.msid);
    s.enTrelbyWwn = r.Int("CID", "EnTRELBYWWN", 0);
    s.enMavroWwn = r.Int("CID", "EnMAVROWWN", 0);
}
