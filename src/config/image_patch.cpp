/*
 * Writes the configuration, serial number and flash record into firmware images held in memory.
 * PatchImage is the way in: it walks the section table, checks that each target range fits, and
 * hands the section's bytes to the block fillers, which mostly change single bits and bytes and
 * leave the rest as the image had them. The fillers also share member state: the MPISP step edits
 * the flash record before it is copied, the CID step leaves the firmware version and SATA signal
 * bytes that later blocks read. Digests are recomputed last, over the patched bytes.
 */
#include "config/image_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/cid_gated_options.h"
#include "config/css_compose.h"
#include "config/css_image.h"
#include "platform/message_sink.h"

namespace {

// Changes one bit and keeps the other seven, so neighbouring options in the same byte can be set
// in any order and bits no option names keep the image's value.
void SetBit(uint8_t* byte, int bit, bool on) {
    if (on)
        *byte = static_cast<uint8_t>(*byte | (1u << bit));
    else
        *byte = static_cast<uint8_t>(*byte & ~(1u << bit));
}

// A text key read as a number: leading decimal digits, none gives 0.
int Num(const char* text) { return atoi(text); }

void PutLe16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Hexadecimal digits stored pair by pair, first pair first (4 digits: 2 bytes).
void PutHexPairs(uint8_t* out, size_t bytes, const char* text) {
    // A pair that is not complete in the text is stored as 0, and a lone last digit is dropped:
    // "0BB8" gives 0B B8, "123" gives 12 00. The first pair lands at the lower address, the
    // reverse of PutLe16 on the same number.
    for (size_t i = 0; i < bytes; ++i) {
        char pair[3] = {0, 0, 0};
        if (strlen(text) >= 2 * i + 2) memcpy(pair, text + 2 * i, 2);
        out[i] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
    }
}

// The serial number as the identity fields take it: with [OPTION] SNALIGNRIGHT the
// characters in use among the first 20 move to the right end behind blanks.
void SerialText(const char* serial, bool alignRight, char out[21]) {
    // Cuts the text to 20 characters and ends it with a zero. Without alignment it stays at the
    // left, and PutAtaString supplies the blanks behind it.
    snprintf(out, 21, "%s", serial);
    if (!alignRight) return;
    size_t n = 0;
    for (size_t i = 0; i < 20; ++i)
        if (serial[i] != '\0' && serial[i] != ' ')
            ++n;
        else if (serial[i] == '\0')
            break;
    // With n characters in use, 20 - n blanks come first: "ABC123" becomes 14 blanks and then the
    // six characters, so the field is already full when PutAtaString gets it.
    char aligned[21];
    memset(aligned, ' ', 20);
    memcpy(aligned + 20 - n, serial, n);
    aligned[20] = '\0';
    memcpy(out, aligned, 21);
}

bool Inside(size_t offset, size_t length, size_t size) {
    // The subtraction runs only once offset <= size is known, so it cannot wrap, and offset +
    // length, which could, is never formed. Offset 1020 with length 16 in 1024 bytes fails because
    // only 4 bytes are left.
    return offset <= size && length <= size - offset;
}

// Reports the block that does not fit and gives back 0, the failure result of PatchImage, so a
// check can return this call directly.
int TooShort(int kind, const char* block) {
    mp::ShowMessage(
        std::string(CssImageFileName(kind)) + " has no room for its " + block + ", please check.",
        "ERROR");
    return 0;
}

}  // namespace

// ATA strings hold the first character of each 16-bit word in the higher byte, so pairs are
// swapped: "ABCD" is stored as "BADC". Text longer than n is cut and shorter text is padded to n.
// With zeroPadded, an odd length first gets one blank so that the last character's word holds no
// zero: "ABC" in 6 bytes becomes "BA C" and two zeros.
void PutAtaString(uint8_t* out, size_t n, const char* text, bool zeroPadded) {
    std::string t(text, strnlen(text, n));
    if (zeroPadded && t.size() % 2 == 1 && t.size() < n) t += ' ';
    t.resize(n, zeroPadded ? '\0' : ' ');
    for (size_t i = 0; i + 1 < n; i += 2) {
        out[i] = static_cast<uint8_t>(t[i + 1]);
        out[i + 1] = static_cast<uint8_t>(t[i]);
    }
    if (n % 2) out[n - 1] = static_cast<uint8_t>(t[n - 1]);
}

// Positions 0 to 7 give a single bit each (position 3 gives 0x08), while position 8 gives two
// bits, 0x03. A position outside the list gives 0.
uint8_t ImagePatcher::FlashSpeedCode(int speed) {
    static const uint8_t kCodes[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x03};
    return speed >= 0 && speed < 9 ? kCodes[speed] : 0;
}

// Positions 0 to 12 give codes above 0xFF, so callers store the result in two bytes. A position
// outside 0..35 gives 0x20, the same code as position 29.
int ImagePatcher::ClockCode(int position) {
    static const int kCodes[] = {0x192, 0x194, 0x198, 0x19C, 0x1A0, 0x112, 0x114, 0x116, 0x118,
                                 0x11A, 0x11C, 0x11E, 0x120, 0x92,  0x94,  0x96,  0x98,  0x9A,
                                 0x9C,  0x9E,  0xA0,  0xA2,  0x12,  0x14,  0x16,  0x18,  0x1A,
                                 0x1C,  0x1E,  0x20,  0x22,  0x24,  0x26,  0x28,  0x2A,  0x2C};
    return position >= 0 && position < 36 ? kCodes[position] : 0x20;
}

// Sets the two members that FillMPISPParamBlock writes into the parameter area, so it has to run
// before they are stored.
void ImagePatcher::ComputeCapacity() {
    // A choice outside the lists keeps the capacity of the last fill, as the page does.
    uint64_t sectors = 0;
    if (CapacityTableSectors(cfg.CAPACITYTYPE, cfg.DISKSIZE, cfg.MANUALCAP, &sectors))
        capacity = sectors;
    // Adds 565,248 sectors for TCG. A capacity of 0 stays 0, because the parameter block uses zero
    // to decide whether its capacity bit is set.
    if (cfg.TCG && capacity != 0) capacity += 0x8A000;
    slcCache = static_cast<uint32_t>(strtoul(cfg.SLCCACHESIZE, nullptr, 10));
}

// Expects the default block to be in place already, since many lines change only part of a byte.
// Besides the area it edits the drive bytes of the flash record itself, so PatchImage copies the
// record into the image after this call.
void ImagePatcher::FillMPISPParamBlock(uint8_t* a) {
    ComputeCapacity();
    if (sw.ShowWholeDriveStrongPage) SetBit(&a[1], 0, cfg.STRONGPAGEMODE);
    SetBit(&a[1], 1, capacity != 0);
    SetBit(&a[1], 2, sw.HardResetNoP26P27Off);

    // Options 0 to 3 give 0x01, 0x00, 0x04 and 0x10, and any other option leaves 0. The byte is
    // rebuilt from zero so that no bit of an earlier choice remains; bit 7 is then added for every
    // option but 2 when the conversion switch is on.
    a[2] = 0;
    static const uint8_t kPretestBits[] = {0x01, 0x00, 0x04, 0x10};
    if (cfg.PRETEST_OPTION >= 0 && cfg.PRETEST_OPTION < 4) a[2] = kPretestBits[cfg.PRETEST_OPTION];
    if (sw.ENABLECONVERTUFDINFO) SetBit(&a[2], 7, cfg.PRETEST_OPTION != 2);

    SetBit(&a[3], 1, cfg.ADJUSTTRANNINGFAILBYPASS);
    a[4] = static_cast<uint8_t>((a[4] & 0xF0) | (cfg.FormFactor & 0x0F));
    a[5] = 0;
    // The capacity takes five bytes, lowest first; bits from 40 up are not stored.
    for (int i = 0; i < 5; ++i) a[8 + i] = static_cast<uint8_t>(capacity >> (8 * i));
    // Only four bytes are replaced by a channel restriction. Bytes 20 to 23 then keep the 0xFF
    // that PatchImage's default block gave them.
    if (cfg.AdjustChannelCE)
        memcpy(a + 16, cfg.RestrictCHCE, 4);
    else
        memset(a + 16, 0xFF, 8);
    // Clock in bits 0..2, setting in bits 3..4, dual DRAM in bit 5. Clock 2, setting 1 and dual
    // DRAM give 0x02 + 0x08 + 0x20 = 0x2A. The masks keep a large value out of its neighbour's
    // bits.
    a[24] = static_cast<uint8_t>((cfg.DRAMCLOCK & 7) | (cfg.DRAMSetting & 3) << 3 |
                                 (cfg.DUALDRAM ? 0x20 : 0));
    a[25] = static_cast<uint8_t>((cfg.DRAMVENDOR & 0xF) | (cfg.DRAMSize & 0xF) << 4);
    for (int i = 0; i < 4; ++i) a[26 + i] = static_cast<uint8_t>(slcCache >> (8 * i));
    if (cfg.EnableDramECC) a[31] |= 0x01;
    SetBit(&a[44], 0, cfg.DisableSSC);
    SetBit(&a[45], 0, false);
    a[53] = static_cast<uint8_t>(cfg.SpareRatio + 1);
    a[79] = 0;
    a[82] = 1;
    PutAtaString(a + 96, 40, cfg.MODELSTRING);
    a[168] = 0x20;
    a[169] = 0x01;
    a[170] = static_cast<uint8_t>((cfg.EnableODTandDiffClock ? 0x02 : 0) |
                                  (cfg.ForceIMSetFeature ? 0x04 : 0));
    a[171] = FlashSpeedCode(cfg.FlashDDRSpeed);
    a[172] = static_cast<uint8_t>(cfg.ExtendEraseInterval);
    // The default for this byte is 0xFF, so bits not written here stay 1. The ECC choice goes into
    // bits 4..6 and needs them cleared first: a choice of 5 stores 0x50 there.
    SetBit(&a[173], 7, cfg.EnInternalInterleave);
    if (sw.ShowTranAdjMaxECC)
        a[173] = static_cast<uint8_t>((a[173] & ~0x70) | (cfg.TranAdjMaxECC & 7) << 4);
    a[174] = a[175] = 0xFF;

    // The flash record's drive bytes, mirrored into the area (area byte = record byte + 112).
    uint8_t* r = flash.bytes;
    // Each step raises both nibbles by one: value 0 gives 0x66, 1 gives 0x77 and 2 gives 0x88,
    // repeated over the eight drive strength bytes. The edit is made in the record, so the later
    // copy of the record carries it too.
    if (cfg.ManualFlashDriving && sw.ShowManualFlashDriving)
        memset(r + 179, cfg.ManualFlashDrivingValue * 0x11 + 0x66, 8);
    memcpy(a + 291, r + 179, 8);
    if (sw.ShowFLASHODT || sw.ShowFLASHODT_RW) {
        // The low nibble comes from FLASHODT and the high one from FLASHODT_R in read/write mode,
        // otherwise from FLASHODT again. FLASHODT 3 with FLASHODT_R 5 gives 0x53, and without
        // read/write mode 0x33.
        const int high = sw.ShowFLASHODT_RW ? cfg.FLASHODT_R : cfg.FLASHODT;
        r[189] = static_cast<uint8_t>((cfg.FLASHODT & 0xF) | (high & 0xF) << 4);
        a[301] = r[189];
    }
    // Both bits are cleared before the maker code picks one, so a repeated call cannot leave them
    // both set. An unlisted maker leaves both clear and shows a message, but patching goes on.
    r[194] &= static_cast<uint8_t>(~0x03);
    const uint8_t maker = r[64];
    if (maker == 0x2C || maker == 0x89 || maker == 0xB5) {
        r[194] |= 0x01;
    } else if (maker == 0x45 || maker == 0x98 || maker == 0xAD || maker == 0xEC) {
        r[194] |= 0x02;
    } else {
        char text[96];
        snprintf(text, sizeof text,
                 "New Flash Vendor %X, Please Contact Rivten team to check OutputDriveStength",
                 maker);
        mp::ShowMessage(text, mp::kApplicationName);
    }
    if (sw.ShowOutputDriveStrength) {
        // Replaces only the high nibble, keeping the maker bits just chosen in the low one.
        r[194] = static_cast<uint8_t>((r[194] & 0x0F) | (cfg.ODS_VALUE & 0xF) << 4);
        a[306] = r[194];
    }
}

// Fills the fixed fields of the CID block first and then its option area. PatchImage calls it
// before FillCIDPage, which may need the SATA signal bytes the option step saves.
void ImagePatcher::PatchCIDBlock(uint8_t* c) {
    memcpy(c + 53, cfg.PSID, 32);
    memcpy(c + 101, cfg.MSID, 32);
    if (sw.FennixUpdateOptionToBin) {
        // The text is hexadecimal and only its low 16 bits are stored, low byte first: "1234"
        // becomes 34 12.
        const unsigned epoch = static_cast<unsigned>(strtoul(cfg.RollbackEpoch, nullptr, 16));
        PutLe16(c + 162, epoch);
    }
    PutAtaString(c + 192, 62, cfg.VENDORSPECIFIC, true);
    char sn[21];
    SerialText(serial, sw.SNALIGNRIGHT, sn);
    PutAtaString(c + 268, 20, sn);
    PutAtaString(c + 296, 40, cfg.MODELSTRING);
    // When this is skipped the image keeps its own version here. FillIdentifyBlock tests the same
    // condition, so both places agree on whether the configured version is used.
    if (!sw.Fennix && cfg.FIRMWAREVERSION[0]) PutAtaString(c + 344, 8, cfg.FIRMWAREVERSION);
    static const uint8_t kDiskType[][2] = {{0x40, 0x00}, {0x4A, 0x04}, {0x8A, 0x84}};
    // A disk type outside the three choices leaves the image's two bytes as they are.
    if (cfg.DISKTYPE >= 0 && cfg.DISKTYPE < 3) memcpy(c + 352, kDiskType[cfg.DISKTYPE], 2);
    FillCIDOptionBlock(c + kCidOptionOffset);
}

// Fills the option bytes in place. Options hidden by a switch are mostly skipped, not zeroed, so
// the value already in the image stands for them.
void ImagePatcher::FillCIDOptionBlock(uint8_t* o) {
    const ConfigValues& v = cfg;
    const bool rdt = !sw.Fennix || sw.WriteFennixNewRDTOption;
    const bool thermalOn = v.EnThermalThrottling != 0;

    SetBit(&o[0], 2, v.PROGRAMFAILHANDLE);
    SetBit(&o[0], 4, v.ENEARLYMOVERETIRE);
    o[1] |= 0x01;
    SetBit(&o[1], 1, v.FlashCacheProgram);
    SetBit(&o[1], 2, v.ENUNC);
    SetBit(&o[1], 3, v.STANDBY);
    SetBit(&o[1], 4, v.DIPM);
    SetBit(&o[1], 5, v.HIPM);
    SetBit(&o[1], 6, v.FwPartialToSlumber);
    SetBit(&o[2], 0, v.OutputUART);
    // Speed choice 0 sets bit 2 and choice 1 sets bit 3; any other choice leaves both clear. The
    // clearing drops a limit the image may have carried.
    o[2] &= static_cast<uint8_t>(~0x0C);
    if (v.MaxSATAspeed == 0) o[2] |= 0x04;
    if (v.MaxSATAspeed == 1) o[2] |= 0x08;
    if (sw.ShowIgnoreEraseFailStatus) SetBit(&o[2], 7, v.IgnoreEraseFailStatus);
    SetBit(&o[3], 0, sw.ForceUpdateNewCID);
    if (sw.ShowEnableShallowErase) SetBit(&o[5], 2, v.EnShadowErase);
    SetBit(&o[7], 4, v.EnATAWriteCache);
    SetBit(&o[8], 4, v.RDTThermalThrottling);
    // A zero temperature setting means the image's own byte is kept.
    if (sw.Fennix && sw.ShowThermalStage && thermalOn) {
        if (sw.TT_TempConfig1) o[12] = static_cast<uint8_t>(sw.TT_TempConfig1);
        if (sw.TT_TempConfig2) o[15] = static_cast<uint8_t>(sw.TT_TempConfig2);
    }
    if (thermalOn && (sw.ShowThermalStage || sw.EnableBasicThermalThrottle))
        o[13] = static_cast<uint8_t>(Num(v.ThermalThrottlingStage1));
    if (thermalOn && sw.ShowThermalStage) {
        o[14] = static_cast<uint8_t>(Num(v.ThermalThrottlingStage2));
        o[39] = static_cast<uint8_t>(Num(v.ThermalThrottlingStage3));
    }
    // The same two bytes have two forms: one byte each for SLC and TLC, or a single 16-bit SLC
    // count. In the second form 3000 is stored as B8 0B. With neither switch on they stay 0.
    o[16] = o[17] = 0;
    if (sw.ShowNandPECycle_SLCTLC) {
        o[16] = static_cast<uint8_t>(Num(v.NandPECycle_SLC));
        o[17] = static_cast<uint8_t>(Num(v.NandPECycle_TLC));
    } else if (sw.ShowNandPECycle) {
        PutLe16(o + 16, static_cast<unsigned>(Num(v.NandPECycle_SLC)));
    }
    if (sw.ShowDynamicSLCSize) o[18] = static_cast<uint8_t>(Num(v.DynamicSLCSize));
    o[19] = static_cast<uint8_t>(v.RDTMT1IN);
    o[20] = static_cast<uint8_t>(v.RDTMT1DELTA);
    // Retry time in the low nibble, the shift count plus one in the high nibble: 3 and 4 give
    // 0x53. A shift count of 15 wraps to 0.
    o[29] =
        static_cast<uint8_t>((v.EraseRetryTime & 0xF) | ((v.SaveMapGrpThShiftCnt + 1) & 0xF) << 4);
    PutLe16(o + 30, static_cast<unsigned>(ClockCode(v.RDTMT1SystemClock)));
    PutLe16(o + 32, static_cast<unsigned>(ClockCode(v.RDTMT1LDPCClock)));
    // The security options below count only together with TCG; with TCG off their bits are cleared
    // even if the options are still selected.
    SetBit(&o[35], 4, v.TCG && v.ResetAPI && sw.ShowResetAPI);
    SetBit(&o[35], 5, v.TCG && v.TOLK_Security && sw.ShowTolk);
    SetBit(&o[35], 6, v.TCG && v.Pyrite);
    SetBit(&o[35], 7, v.TCG && v.Opalite);
    SetBit(&o[36], 3, v.AES);
    SetBit(&o[36], 4, v.TCG);
    SetBit(&o[36], 5, v.TCG && v.IEEE1667);
    SetBit(&o[36], 7, v.EnableSMART);
    if (sw.ShowQuickErase) SetBit(&o[38], 6, v.QuickErase);
    SetBit(&o[38], 7, v.HwWriteProtect);
    // Without the switch the nibble comes from the flash record. FillMPISPParamBlock changes that
    // nibble only when the switch is on, so the result does not depend on which image was patched
    // first.
    o[40] = sw.ShowOutputDriveStrength ? static_cast<uint8_t>(v.ODS_VALUE)
                                       : static_cast<uint8_t>(flash.bytes[194] >> 4);
    if (sw.ShowFLASHODT || sw.ShowFLASHODT_RW) {
        const int high = sw.ShowFLASHODT_RW ? v.FLASHODT_R : v.FLASHODT;
        o[41] = static_cast<uint8_t>((v.FLASHODT & 0xF) | (high & 0xF) << 4);
    } else {
        const uint8_t low = flash.bytes[189] & 0xF;
        o[41] = static_cast<uint8_t>(low | low << 4);
    }
    // Choice 0 stays 0, choice 1 becomes 0xFF, and from 2 on the value is one less than the
    // choice, so 5 gives 4. With early move and retire off both bytes are 0xFF, the same as choice
    // 1.
    auto threshold = [](int t) {
        return static_cast<uint8_t>(t >= 2 ? t - 1 : (t == 1 ? 0xFF : t));
    };
    o[42] = v.ENEARLYMOVERETIRE ? threshold(v.EarlyMoveTH) : 0xFF;
    o[43] = v.ENEARLYMOVERETIRE ? threshold(v.EarlyRetireTH) : 0xFF;
    PutLe16(o + 49, static_cast<unsigned>(ClockCode(v.RDTMT1FlashClock)));
    o[52] = static_cast<uint8_t>(v.DIPMSetupTime);
    if (sw.ShowThermalThrottlingPolicy && thermalOn)
        o[53] = static_cast<uint8_t>(Num(v.ThermalThrottlingPolicy));
    if (sw.ShowSupportSCP) {
        static const uint8_t kScp[] = {0x10, 0x15, 0x00};
        if (v.SupportSCP >= 0 && v.SupportSCP < 3) o[54] = kScp[v.SupportSCP];
    }
    if (rdt) {
        o[56] = static_cast<uint8_t>(v.RDTHours);
        // Choice 0 is stored as 0xFF; the others are shifted by 19, so choice 1 is stored as 20.
        o[57] = v.RDTTempFailTH == 0 ? 0xFF : static_cast<uint8_t>(v.RDTTempFailTH + 19);
        o[58] = static_cast<uint8_t>(v.LTSSetupTime);
        o[59] = static_cast<uint8_t>(v.LTSTestTime);
        o[61] = static_cast<uint8_t>(v.RDTECCFailTH);
        o[62] = static_cast<uint8_t>(v.RDTEraseFailTH);
        o[63] = static_cast<uint8_t>(v.RDTProgramFailTH);
        o[66] = static_cast<uint8_t>(v.RDTLoops);
        o[67] = static_cast<uint8_t>(v.RDTErrCntTH + 1);
        SetBit(&o[74], 1, v.RDTAccessMethod);
        SetBit(&o[74], 2, v.DoRDT);
        SetBit(&o[74], 3, v.DoLTS);
        o[75] = static_cast<uint8_t>(v.RDTTotalFailTH);
        o[107] = static_cast<uint8_t>(v.RDTSLCErrBitsTH + 1);
    }
    o[60] = 0;
    if (sw.ShowQuillmarCustomization) o[70] = static_cast<uint8_t>(v.IdleTBeforeStandbyFlow);
    SetBit(&o[74], 0, v.FixDeviceTemperature);
    // The options a switch gates (bits of bytes 74 and 111, byte 108), by the rule the QC
    // compares them with.
    WriteGatedCidOptions(GatedCidOptions(sw, GatedCidKeysOf(v)), o);
    SetBit(&o[76], 3, v.SCT);
    SetBit(&o[76], 4, v.PHYEvent);
    SetBit(&o[76], 6, v.WWN16 || v.WWN);
    SetBit(&o[77], 0, v.SupportDEVSLP);
    SetBit(&o[77], 1, v.DisableSmartTemp);
    SetBit(&o[77], 2, v.ToggleDASP);
    // The QC reads Disable SSC back from here as well as from the CID page.
    SetBit(&o[77], 3, v.DisableSSC);
    SetBit(&o[77], 6, v.FlushDRAM);
    SetBit(&o[77], 7, v.DevSlpNoSlb);
    o[78] = static_cast<uint8_t>(Num(v.ReadRetryIteration));
    o[79] = static_cast<uint8_t>(Num(v.SmartVendorID));
    if (sw.ShowSataSignalAdjustment) {
        const char* tx[] = {v.SataTxPreEmphasisGen1, v.SataTxPreEmphasisGen2,
                            v.SataTxPreEmphasisGen3, v.SataTxAmplitudeGen1,
                            v.SataTxAmplitudeGen2,   v.SataTxAmplitudeGen3};
        for (int i = 0; i < 6; ++i) o[80 + i] = static_cast<uint8_t>(Num(tx[i]));
        o[95] = static_cast<uint8_t>(v.SataRxEqualizer);
    }
    // These three 16-bit values are stored high byte first, unlike the PutLe16 fields around them:
    // 3000 becomes 0B B8.
    o[86] = static_cast<uint8_t>(v.EraseCountThreshold >> 8);
    o[87] = static_cast<uint8_t>(v.EraseCountThreshold);
    o[88] = static_cast<uint8_t>(v.ValidSpareBlockThreshold);
    o[89] = static_cast<uint8_t>(v.MaxEraseCountStep >> 8);
    o[90] = static_cast<uint8_t>(v.MaxEraseCountStep);
    o[91] = static_cast<uint8_t>(v.AvgEraseCountStep >> 8);
    o[92] = static_cast<uint8_t>(v.AvgEraseCountStep);
    if (v.ENEARLYMOVERETIRE) PutLe16(o + 93, static_cast<unsigned>(Num(v.EarlyRetirePE)));
    // The bit needs address 0x90 when the TMP10X choice is shown, or the plain TMP102 switch when
    // it is not. Byte 97 below takes the chosen address, or 0x90 in the plain case, and is left
    // alone when neither switch is on.
    SetBit(
        &o[96], 2,
        v.TMP102 && ((sw.ShowTMP10X && v.TMP10XADDR == 0x90) || (!sw.ShowTMP10X && sw.ShowTMP102)));
    if (v.TMP102) {
        if (sw.ShowTMP10X)
            o[97] = static_cast<uint8_t>(v.TMP10XADDR);
        else if (sw.ShowTMP102)
            o[97] = 0x90;
    }
    SetBit(&o[99], 0, v.EnTLCCHKPAGE);
    SetBit(&o[99], 1, v.ReadLogDM3ULinkSwitch);
    SetBit(&o[99], 2, v.EnableODTandDiffClock);
    SetBit(&o[99], 4, v.ForceIMSetFeature);
    SetBit(&o[99], 5, v.EnableRDTRetry);
    SetBit(&o[99], 6, v.RDTLedLowActive);
    if (sw.ShowReadCountSetting) {
        const int close = Num(v.CloseSLCBlockEarlyMoveTH);
        const int open = Num(v.OpenSLCBlockForceEarlyMoveTH);
        const int tlc = Num(v.TLCBlockEarlyMoveTH);
        // The three limits are taken as a set: if one is zero or not a number, none is written and
        // bytes 64 and 65 keep their values too.
        if (close && open && tlc) {
            PutLe16(o + 100, static_cast<unsigned>(close));
            PutLe16(o + 102, static_cast<unsigned>(open));
            PutLe16(o + 104, static_cast<unsigned>(tlc));
            o[64] = o[65] = 0;
        }
    }
    const int t = v.AdjustTemperatureValue;
    // Sign and magnitude, not two's complement: bit 7 marks a negative value and the low seven
    // bits hold its size, so -5 gives 0x85 and 5 gives 0x05.
    o[106] = static_cast<uint8_t>(t < 0 ? 0x80 | ((-t) & 0x7F) : t & 0x7F);
    o[109] = FlashSpeedCode(v.FlashDDRSpeed);
    o[110] = static_cast<uint8_t>(v.ExtendEraseInterval);
    SetBit(&o[111], 6, sw.HardResetNoP26P27Off);
    // Set when thermal throttling is on and at least one of the switches that let its stage or
    // policy bytes be written is on.
    SetBit(&o[111], 7,
           thermalOn && (sw.ShowThermalStage || sw.EnableBasicThermalThrottle ||
                         sw.ShowThermalThrottlingPolicy));
    if (sw.Fennix && sw.WriteFennixNewRDTOption) {
        o[128] = static_cast<uint8_t>((v.EnFullDieTest ? 1 : 0) | (v.EnSampling ? 2 : 0));
        // The full-die and sampling settings come in a TLC and an SLC group of equal shape.
        struct FullDie {
            size_t at;
            const char *cycle, *logInterval;
            int eccTh, badTh;
        };
        // Each group takes six bytes, TLC at 130..135 and SLC at 136..141. The ECC limit is stored
        // plus one, the bad-block limit as it is.
        for (const FullDie& g : {FullDie{130, v.TLCFullDieCycle, v.TLCFullDieLogInterval,
                                         v.TLCFullDieECCTH, v.TLCFullDieBadTH},
                                 FullDie{136, v.SLCFullDieCycle, v.SLCFullDieLogInterval,
                                         v.SLCFullDieECCTH, v.SLCFullDieBadTH}}) {
            PutHexPairs(o + g.at, 2, g.cycle);
            PutHexPairs(o + g.at + 2, 2, g.logInterval);
            o[g.at + 4] = static_cast<uint8_t>(g.eccTh + 1);
            o[g.at + 5] = static_cast<uint8_t>(g.badTh);
        }
        struct Sampling {
            size_t at;
            const char *cycle, *logInterval, *quantity, *startBlock, *endBlock, *dwellTime;
            int eccTh, testMode;
        };
        // Here the SLC group comes first, at 176..191, and TLC follows at 192..207, the opposite
        // of the full-die order. Each fills 16 bytes: five 2-byte values, a 4-byte dwell time, the
        // ECC limit plus one and the test mode.
        for (const Sampling& g :
             {Sampling{176, v.SLCSamplingCycle, v.SLCSamplingLogInterval,
                       v.SLCSamplingBlockQuantity, v.SLCSamplingStartBlock, v.SLCSamplingEndBlock,
                       v.SLCSamplingDWellTime, v.SLCSamplingECCTH, v.SLCSamplingTestMode},
              Sampling{192, v.TLCSamplingCycle, v.TLCSamplingLogInterval,
                       v.TLCSamplingBlockQuantity, v.TLCSamplingStartBlock, v.TLCSamplingEndBlock,
                       v.TLCSamplingDWellTime, v.TLCSamplingECCTH, v.TLCSamplingTestMode}}) {
            const char* words[] = {g.cycle, g.logInterval, g.quantity, g.startBlock, g.endBlock};
            for (size_t i = 0; i < 5; ++i) PutHexPairs(o + g.at + 2 * i, 2, words[i]);
            PutHexPairs(o + g.at + 10, 4, g.dwellTime);
            o[g.at + 14] = static_cast<uint8_t>(g.eccTh + 1);
            o[g.at + 15] = static_cast<uint8_t>(g.testMode);
        }
    }
    // Keeps the signal bytes as they now stand in the option block, whether from the configuration
    // or from the image. FillCIDPage copies them when the signal settings are hidden, so both
    // places hold the same values.
    memcpy(sataSignal, o + 80, 6);
    sataSignal[6] = o[95];
    sataSignalKnown = 1;
}

// The name fills bytes 704..767 and the start of the info line up to 224 bytes from 768. Clearing
// first removes the tail of a longer old line; a line of the full 224 characters has no closing
// zero.
void ImagePatcher::PatchCIDFlashInfo(uint8_t* c) {
    memcpy(c + 704, flashName, kFlashNameSize);
    memset(c + 768, 0, kFlashInfoKeepChars);
    memcpy(c + 768, flashInfoKept, strnlen(flashInfoKept, kFlashInfoKeepChars));
}

// The page repeats some CID options. With the signal settings hidden it relies on sataSignal, so
// the option block of the same image is filled first.
void ImagePatcher::FillCIDPage(uint8_t* p) {
    SetBit(&p[0], 3, cfg.DisableSSC);
    if (sw.ShowSataSignalAdjustment) {
        const char* tx[] = {cfg.SataTxPreEmphasisGen1, cfg.SataTxPreEmphasisGen2,
                            cfg.SataTxPreEmphasisGen3, cfg.SataTxAmplitudeGen1,
                            cfg.SataTxAmplitudeGen2,   cfg.SataTxAmplitudeGen3};
        for (int i = 0; i < 6; ++i) p[1 + i] = static_cast<uint8_t>(Num(tx[i]));
        p[7] = static_cast<uint8_t>(cfg.SataRxEqualizer);
    } else {
        memcpy(p + 1, sataSignal, 7);
    }
    if (sw.ShowGUID) {
        // Eight groups of four hexadecimal digits, each stored low byte first: a group "1234"
        // becomes 34 12. PutHexPairs would store it the other way round.
        for (int i = 0; i < 8; ++i) {
            char group[5] = {};
            memcpy(group, cfg.GUIDSTR + 4 * i, strnlen(cfg.GUIDSTR + 4 * i, 4));
            const unsigned value = static_cast<unsigned>(strtoul(group, nullptr, 16));
            PutLe16(p + 16 + 2 * i, value);
        }
    }
    p[998] = static_cast<uint8_t>(Num(cfg.SmartVendorID));
    memcpy(p + 1008, kCidPageMarker, 16);
}

// Patches the drive's ATA IDENTIFY data, where byte offsets are twice the word numbers: the serial
// number at byte 20 is word 10, the model at byte 54 is word 27.
void ImagePatcher::FillIdentifyBlock(uint8_t* b) {
    static const uint8_t kDiskType[][2] = {{0x40, 0x00}, {0x4A, 0x04}, {0x8A, 0x84}};
    if (cfg.DISKTYPE >= 0 && cfg.DISKTYPE < 3) memcpy(b, kDiskType[cfg.DISKTYPE], 2);
    char sn[21];
    SerialText(serial, sw.SNALIGNRIGHT, sn);
    PutAtaString(b + 20, 20, sn);
    if (cfg.FIRMWAREVERSION[0] && !sw.Fennix)
        PutAtaString(b + 46, 8, cfg.FIRMWAREVERSION);
    else
        PutAtaString(b + 46, 8, cidFirmwareVersion);
    PutAtaString(b + 54, 40, cfg.MODELSTRING);
    // The speed bits are cumulative: choice 0 gives 0x02, 1 gives 0x06 and 2 gives 0x0E, so a
    // faster drive also reports the slower speeds. Clearing them first lets a lower choice take
    // speeds away.
    b[152] &= static_cast<uint8_t>(~0x0E);
    static const uint8_t kSpeed[] = {0x02, 0x06, 0x0E};
    if (cfg.MaxSATAspeed >= 0 && cfg.MaxSATAspeed < 3) b[152] |= kSpeed[cfg.MaxSATAspeed];
    // The configured 8-byte name wins over the 16-byte one. Both are swapped within each word, so
    // 50 01 is stored as 01 50; the short form leaves bytes 224..231 untouched.
    if (cfg.WWN) {
        uint8_t wwn[8];
        PutHexPairs(wwn, 8, cfg.WWNStr);
        for (int i = 0; i < 8; i += 2) {
            b[216 + i] = wwn[i + 1];
            b[217 + i] = wwn[i];
        }
    } else if (cfg.WWN16) {
        for (int i = 0; i < 16; i += 2) {
            b[216 + i] = wwn16[i + 1];
            b[217 + i] = wwn16[i];
        }
    }
    PutAtaString(b + 258, 62, cfg.VENDORSPECIFIC, true);
}

// Gives 1 when the image is patched and its digests are renewed, 0 after a message when something
// does not fit. Sections handled before a failure are already changed while their digests are not,
// so an image that gave 0 is not usable.
int ImagePatcher::PatchImage(int kind, uint8_t* image, size_t size) {
    if (kind == kCssKindSpi) return 1;  // the SPI image is not patched
    // The table is read from the head, so the head must be complete before the first entry is
    // looked at.
    if (size < kCssHeadSize) return TooShort(kind, "section table");
    if (kind == kCssKindMp || kind == kCssKindMpDebug) {
        for (int i = 0; i < kCssTableEntries; ++i) {
            const uint32_t type = CSSImage::EntryType(image, i);
            const size_t off = CSSImage::EntryOffset(image, i);
            if (type == kCssDramSet) {
                if (!Inside(off, 14, size)) return TooShort(kind, "DRAM settings");
                // This byte packs the DRAM settings differently from the parameter area: setting
                // from bit 0, vendor from bit 1, size from bit 4. Setting 1, vendor 2 and size 3
                // give 0x35.
                image[off + 12] =
                    static_cast<uint8_t>(cfg.DRAMSetting | cfg.DRAMVENDOR << 1 | cfg.DRAMSize << 4);
                image[off + 13] = static_cast<uint8_t>(cfg.DRAMCLOCK << 4 | cfg.DUALDRAM << 6);
            } else if (type == kCssMpIsp) {
                if (!Inside(off, kCssLayoutRecordSize, size)) return TooShort(kind, "MPISP header");
                const SectionLayout layout = GetSectionLayout(image + off);
                const size_t area = off + kMpAreaSectionOffset;
                // The pretest follows the MPISP bytes, so its start is the section offset plus the
                // header length and the MPISP size; the marker lies at a fixed distance from
                // there. Both ranges are checked before the section's first write.
                const size_t marker = off + static_cast<size_t>(layout.headerLen) +
                                      layout.mpispSize + kRetryMarkerPretestOffset;
                if (!Inside(area, kMpAreaFlashOffset + FlashInfoRecord::kImageBytes, size))
                    return TooShort(kind, "parameter area");
                if (!Inside(marker, 16, size)) return TooShort(kind, "read-retry marker");
                // The default option block; the flash record then overlays its bytes 176 on.
                uint8_t block[kMpDefaultBlockBytes] = {};
                block[3] = 0x02;
                memset(block + 16, 0xFF, 8);
                block[24] = 0x09;
                block[25] = 0x53;
                block[80] = 0x20;
                block[82] = 0x01;
                block[168] = 0x20;
                block[169] = 0x01;
                memset(block + 170, 0xFF, 6);
                // The order matters: the defaults replace the image's old bytes,
                // FillMPISPParamBlock refines them and edits the flash record, and the record is
                // copied last so that it carries those edits.
                memcpy(image + area, block, sizeof block);
                FillMPISPParamBlock(image + area);
                memcpy(image + area + kMpAreaFlashOffset,
                       flash.bytes + FlashInfoRecord::kImageOffset, FlashInfoRecord::kImageBytes);
                memcpy(image + marker, kRetryTableMarker, 16);
            }
        }
    } else if (kind == kCssKindIsp || kind == kCssKindSelfTest) {
        for (int i = 0; i < kCssTableEntries; ++i) {
            const uint32_t type = CSSImage::EntryType(image, i);
            const size_t off = CSSImage::EntryOffset(image, i);
            if (type != kCssCid && type != kCssIsp) continue;
            if (!Inside(off, kCssLayoutRecordSize, size)) return TooShort(kind, "section header");
            const size_t body = off + GetSectionLayout(image + off).headerLen;
            if (type == kCssCid) {
                if (!Inside(body, kCidBlockBytes, size)) return TooShort(kind, "CID block");
                // The page is found by a fixed position in the image, not from the section body,
                // so it needs a check of its own.
                if (!Inside(kCidPageFileOffset, kCidPageBytes, size))
                    return TooShort(kind, "CID page");
                uint8_t* cid = image + body;
                PatchCIDBlock(cid);
                // Applied after the option block is filled, so the configuration cannot clear
                // these two bits in a command-line build.
                if (kind == kCssKindSelfTest && commandLineBuild) cid[458] |= 0x0C;
                memcpy(cidFirmwareVersion, cid + 8, 8);
                cidFirmwareVersion[8] = '\0';
                if (kind == kCssKindIsp) {
                    // Taken after PatchCIDBlock, so the tag includes a rollback epoch written to
                    // bytes 162 and 163. A self-test image leaves the tag as it was.
                    memcpy(firmwareTag, cid + 160, 8);
                    firmwareTag[8] = '\0';
                }
                PatchCIDFlashInfo(cid);
                FillCIDPage(image + kCidPageFileOffset);
            } else {
                if (!Inside(body + kIdentifyIspOffset, kIdentifyBytes, size))
                    return TooShort(kind, "IDENTIFY block");
                FillIdentifyBlock(image + body + kIdentifyIspOffset);
            }
        }
    }
    // Comes after the last write because a digest covers the section's bytes as they stand;
    // patching anything later would leave it stale.
    return UpdateSectionDigests(image, size) ? 1 : TooShort(kind, "section digests");
}
