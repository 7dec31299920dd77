// The identity of a drive that already runs its ISP firmware: the ID-table update (serial,
// model, WWN) checked after the drive restarted, the TCG PSID and MSID, and the PPID. The
// normal production writes the identity into the ISP image before the download; these steps
// change or complete it afterwards.
//
// The PSID and MSID are secrets: they go to the drive and are compared with what it gives
// back, but no step writes them to the port log or the debug output.
#include "engine/identity_steps.h"

#include <cstring>

#include "config/sha256.h"
#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/profile.h"

namespace {

constexpr int kIdUpdateSize = 1024;
constexpr int kDigestOffset = 992;
constexpr uint8_t kHasSerial = 0x01, kHasModel = 0x02, kHasWwn = 0x10;
constexpr int kSerialOffset = 16, kModelOffset = 48, kWwnOffset = 160;
constexpr int kWwnCompareBytes = 8;
constexpr int kSecretBytes = 32;
constexpr int kPsidSectorSize = 512;
constexpr int kPpidBytes = 24;
constexpr int kCidPageOffset = 384;
constexpr int kCidBytes = 128;
constexpr int kCidTcgByte = 36;
constexpr uint8_t kCidTcgBit = 0x10;
constexpr uint8_t kCidReadMode = 0x11;

// Status 198 details: the drive reported the write as not taken, or the PSID/MSID read back
// differs (from the job, or from the configuration).
constexpr int kPsidStatusSet = 5;
constexpr int kPsidFromJob = 6, kPsidFromConfig = 7;
constexpr int kMsidFromJob = 8, kMsidFromConfig = 9;

// A failing command: its sub code and error class; the step's result.
int Fail(TYXTest* e, int subCode, const TransportStatus& st) {
    FailStep(e, subCode, st);
    return 0;
}

int ReadInfo(TYXTest* e, uint8_t* reply) {
    TransportStatus st{};
    if (ReadFlashID(&st, e->setting.drive, reply, kFlashInfoReplySize, e->transportType)) return 1;
    return Fail(e, SUB_READ_FLASH_ID, st);
}

uint16_t CidBlockNumber(const uint8_t* reply) {
    return static_cast<uint16_t>(reply[564] << 8 | reply[565]);
}

// Page 0 of the CID block into page4096; the flash information is read with the probe's
// retries when retry is set.
int ReadCidPage(TYXTest* e, uint8_t* page, uint32_t length, bool retry) {
    uint8_t reply[kFlashInfoReplySize];
    TransportStatus st{};
    const int info =
        retry ? RetryToReadFlashID(&st, e->setting.drive, reply, sizeof reply, e->transportType)
              : ReadFlashID(&st, e->setting.drive, reply, sizeof reply, e->transportType);
    if (!info) return Fail(e, SUB_READ_FLASH_ID, st);
    if (!ReadISPBlock(&st, e->setting.drive, CidBlockNumber(reply), 0, 0, kCidReadMode, page,
                      length, e->transportType))
        return Fail(e, SUB_READ_SYSTEM_BLOCK_PAGE, st);
    return 1;
}

// Clears a buffer that held a secret; the writes go through a volatile pointer so that the
// compiler cannot drop them as stores to a buffer that is about to die.
void Wipe(void* buffer, size_t length) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(buffer);
    for (size_t i = 0; i < length; ++i) p[i] = 0;
}

// A text field of the engine as the fixed-size bytes the drive keeps: the characters up to
// the terminator, zeros after them.
void FixedField(const char* text, size_t size, uint8_t* out) {
    std::memset(out, 0, size);
    std::memcpy(out, text, strnlen(text, size));
}

}  // namespace

int BuildIDTableUpdate(const TYXTest* e, uint8_t* block, uint8_t* wwn) {
    std::memset(block, 0, kIdUpdateSize);
    std::memset(wwn, 0, 16);
    // The job's serial has 20 characters at most; a field without its terminator is a job that
    // was cut short, and writing its first 20 characters would give the drive another serial.
    if (strnlen(e->targetSerial, sizeof e->targetSerial) >= sizeof e->targetSerial) return 0;
    block[0] = kHasSerial;
    FixedField(e->targetSerial, 20, block + kSerialOffset);
    if (e->modelGiven) {
        block[0] |= kHasModel;
        FixedField(e->targetModel, 40, block + kModelOffset);
    }
    if (e->wwnFromList) {
        // Every character must be a hexadecimal digit: a conversion that stops early would
        // write a WWN that is partly zeros and still pass the compare after the reset.
        const size_t length = strnlen(e->targetWWN, sizeof e->targetWWN);
        if (length == 0 || length >= sizeof e->targetWWN) return 0;
        for (size_t i = 0; i < length; ++i)
            if (!IsHexChar(e->targetWWN[i])) return 0;
        char text[sizeof e->targetWWN] = {};
        std::memcpy(text, e->targetWWN, length);
        if (!HexStrToBytes(text, wwn)) return 0;
        block[0] |= kHasWwn;
        std::memcpy(block + kWwnOffset, wwn, 16);
    }
    SHA256Digest(block, kDigestOffset, block + kDigestOffset);
    return 1;
}

int UpdateIDTable(TYXTest* e) {
    BeginStep(e, "Update IDTable");
    uint8_t reply[kFlashInfoReplySize];
    if (!ReadInfo(e, reply)) return 0;
    if (reply[4] != FW_MODE_ISP) {
        e->subCode = SUB_NOT_ISP_CODE;
        return 0;
    }
    uint8_t block[kIdUpdateSize];
    uint8_t wwn[16];
    if (!BuildIDTableUpdate(e, block, wwn)) {
        // Nothing is sent: the code names the field that cannot be written.
        e->subCode = strnlen(e->targetSerial, sizeof e->targetSerial) >= sizeof e->targetSerial
                         ? SUB_MODIFY_SN
                         : SUB_MODIFY_WWN;
        return 0;
    }
    TransportStatus st{};
    if (!WriteIDTable(&st, e->setting.drive, block, e->transportType))
        return Fail(e, SUB_MODIFY_ID_TABLE, st);
    // The firmware applies the table when it starts again.
    if (!e->steps->resetCpu(e)) {
        e->subCode = SUB_CMD_168;
        return 0;
    }
    mp::SleepMs(500);
    uint8_t identify[512];
    if (!ReadIDTable(&st, e->setting.drive, identify, e->transportType))
        return Fail(e, SUB_READ_ID_TABLE, st);
    char serial[20];
    GetIdentifySerial(identify, serial);
    if (std::memcmp(serial, block + kSerialOffset, 20) != 0) {
        e->subCode = SUB_MODIFY_SN;
        return 0;
    }
    if (e->modelGiven) {
        char model[40];
        GetIdentifyModel(identify, model);
        if (std::memcmp(model, block + kModelOffset, 40) != 0) {
            e->subCode = SUB_MODIFY_MODEL;
            return 0;
        }
    }
    if (e->wwnFromList) {
        uint8_t back[16];
        GetIdentifyWWN(identify, back);
        if (std::memcmp(back, wwn, kWwnCompareBytes) != 0) {
            e->subCode = SUB_MODIFY_WWN;
            return 0;
        }
    }
    return 1;
}

int UpdatePSIDMSID(TYXTest* e) {
    e->subCode = 0;
    e->errorClass = 0;
    const char* config = e->configPath.c_str();
    const int tcg = GetPrivateProfileInt("CID", "TCG", 0, config);
    char configPsid[64] = {};
    char configMsid[64] = {};
    GetPrivateProfileString("CID", "PSID", "", configPsid, kSecretBytes + 1, config);
    GetPrivateProfileString("CID", "MSID", "", configMsid, kSecretBytes + 1, config);

    const bool changerRun = e->psidChangerMode == 1 && e->initCardWithSNChanger == 0;
    if (!changerRun && (tcg == 0 || g_SkipFillPSID || !e->setting.pretestOn)) return 1;
    ShowStepStatus(e, changerRun ? "Update PSID" : "Update PSID/MSID");
    if (changerRun) {
        uint8_t cid[kCidBytes];
        if (!ReadCIDBlock(e, cid)) {
            e->subCode = SUB_GET_CID;
            return 0;
        }
        if (!(cid[kCidTcgByte] & kCidTcgBit)) {
            e->subCode = SUB_NOT_SUPPORT_TCG;
            return 0;
        }
    }
    e->subCode = 0;
    e->errorClass = 0;

    // PSID: 32 bytes as given (a shorter configuration text keeps its terminator and zeros);
    // MSID: its characters only. The rest of the sector stays FFh.
    uint8_t psid[kSecretBytes] = {};
    std::memcpy(psid, e->psidGiven ? e->targetPSID : configPsid, kSecretBytes);
    char msid[kSecretBytes + 1] = {};
    std::memcpy(msid, e->msidGiven ? e->targetMSID : configMsid, kSecretBytes);
    const size_t msidLength = strnlen(msid, kSecretBytes);
    uint8_t sector[kPsidSectorSize];
    std::memset(sector, 0xFF, sizeof sector);
    std::memcpy(sector, psid, kSecretBytes);
    std::memcpy(sector + kSecretBytes, msid, msidLength);

    TransportStatus st{};
    int ok = 1;
    if (!WritePSIDMSID(&st, e->setting.drive, sector, e->transportType)) {
        ok = Fail(e, SUB_WRITE_PSID_MSID, st);
    } else {
        uint8_t reply[kFlashInfoReplySize];
        uint8_t back[kPsidSectorSize];
        if (!ReadInfo(e, reply)) {
            ok = 0;
        } else if (reply[480] != 0) {
            e->subCode = SUB_UPDATE_PSID_MSID;
            e->errorClass = kPsidStatusSet;
            ok = 0;
        } else if (!ReadPSIDMSID(&st, e->setting.drive, back, e->transportType)) {
            e->subCode = SUB_GET_PSID_MSID;
            ok = 0;
        } else if (std::memcmp(back, psid, kSecretBytes) != 0) {
            e->subCode = SUB_UPDATE_PSID_MSID;
            e->errorClass = e->psidGiven ? kPsidFromJob : kPsidFromConfig;
            ok = 0;
        } else if (std::memcmp(back + kSecretBytes, msid, msidLength) != 0) {
            e->subCode = SUB_UPDATE_PSID_MSID;
            e->errorClass = e->msidGiven ? kMsidFromJob : kMsidFromConfig;
            ok = 0;
        }
        Wipe(back, sizeof back);
    }
    // The secrets leave no copy on this thread's stack.
    Wipe(sector, sizeof sector);
    Wipe(psid, sizeof psid);
    Wipe(msid, sizeof msid);
    Wipe(configPsid, sizeof configPsid);
    Wipe(configMsid, sizeof configMsid);
    return ok;
}

int DoWritePPID(TYXTest* e) {
    uint8_t sector[512];
    std::memset(sector, ' ', sizeof sector);
    std::memcpy(sector, e->targetPPID, kPpidBytes);
    TransportStatus st{};
    if (!WritePPID(&st, e->setting.drive, sector, e->transportType))
        return Fail(e, SUB_WRITE_PPID, st);
    mp::SleepMs(500);
    uint8_t back[512];
    if (!ReadPPID(&st, e->setting.drive, back, e->transportType)) return Fail(e, SUB_READ_PPID, st);
    if (std::memcmp(back, sector, sizeof sector) != 0) {
        e->subCode = SUB_PPID_MISMATCH;
        return 0;
    }
    return 1;
}

int ReadIDTableSerial(TYXTest* e, char* out20) {
    uint8_t identify[512];
    TransportStatus st{};
    if (!ReadIDTable(&st, e->setting.drive, identify, e->transportType))
        return Fail(e, SUB_READ_ID_TABLE, st);
    GetIdentifySerial(identify, out20);
    return 1;
}

int ReadCIDBlock(TYXTest* e, uint8_t* out128) {
    uint8_t page[4096];
    if (!ReadCidPage(e, page, sizeof page, false)) return 0;
    std::memcpy(out128, page + kCidPageOffset, kCidBytes);
    return 1;
}

int ReadCIDBlockHead(TYXTest* e, uint8_t* out32) {
    uint8_t page[1024];
    if (!ReadCidPage(e, page, sizeof page, true)) return 0;
    std::memcpy(out32, page + 53, 32);
    return 1;
}
