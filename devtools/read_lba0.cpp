// Reads LBA 0 of one disk through the station's storage layer and prints its first bytes, or
// says why it cannot. Usage: mp_read_lba0 <physical drive number 0-23 | drive letter>
// With MPSTATION_BENCH set it reads the simulated bench instead of the machine's disks.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/sector_io.h"
#include "device/storage_backend.h"
#include "sim/program_drives.h"

namespace {

// Exactly one letter, or a whole number 0 to 23 without sign or other characters.
bool ParseDrive(const char* arg, std::string* path) {
    const size_t length = std::strlen(arg);
    // The cast to unsigned char is needed because the character functions are undefined for
    // negative values. A letter in either case gives the same path, so both "e" and "E" become
    // \\.\E:.
    if (length == 1 && std::isalpha(static_cast<unsigned char>(arg[0]))) {
        *path = std::string("\\\\.\\") +
                static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0]))) + ":";
        return true;
    }
    // At most two digits get past this point, so the sum below cannot exceed 99 or overflow. "07"
    // is accepted as 7, while "007" is refused for its length.
    if (length == 0 || length > 2) return false;
    int number = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(arg[i]))) return false;
        number = number * 10 + (arg[i] - '0');
    }
    if (number >= kMaxDisks) return false;
    *path = "\\\\.\\PhysicalDrive" + std::to_string(number);
    return true;
}

const char* TransportText(uint8_t type) {
    switch (type) {
        case TRANSPORT_SAT:
            return "SAT ATA PASS-THROUGH (12) READ DMA";
        case TRANSPORT_ATA:
            return "ATA pass-through (SAT ATA PASS-THROUGH (16)) READ DMA";
        default:
            return "SCSI READ(10)";
    }
}

const char* SenseKeyText(uint8_t key) {
    static const char* const kKeys[16] = {
        "no sense",       "recovered error", "not ready",      "medium error",
        "hardware error", "illegal request", "unit attention", "data protect",
        "blank check",    "vendor specific", "copy aborted",   "aborted command",
        "reserved",       "volume overflow", "miscompare",     "completed"};
    // The mask keeps the index within the 16 entries whatever byte comes in; 0x75, for instance,
    // is looked up as 5, "illegal request".
    return kKeys[key & 0x0F];
}

// The codes 3Ah, 04h and 11h match with any qualifier, while the others need the exact pair. An
// unknown pair gives an empty string, never null, because Explain tests its first character and
// passes it to %s.
const char* AdditionalSenseText(uint8_t asc, uint8_t ascq) {
    if (asc == 0x20 && ascq == 0) return "invalid command operation code";
    if (asc == 0x24 && ascq == 0) return "invalid field in CDB";
    if (asc == 0x21 && ascq == 0) return "logical block address out of range";
    if (asc == 0x3A) return "medium not present";
    if (asc == 0x04) return "logical unit not ready";
    if (asc == 0x11) return "unrecovered read error";
    if (asc == 0x00 && ascq == 0x1D) return "ATA pass-through information available";
    return "";
}

// Why a read failed, in words.
std::string Explain(uint8_t type, const TransportStatus& st, const mp::SenseInfo& sense) {
    char text[256];
    const bool ata = type != TRANSPORT_SCSI;
    // The order of the tests matters: specific system errors come first, then a drive status, then
    // sense data, and the bare I/O error only when no valid sense explains it.
    if (st.lastError == mp::kErrTimeout) return "the command ran into its time-out (error 121)";
    if (st.lastError == mp::kErrDeviceGone) return "the device is gone (error 55)";
    if (st.lastError == mp::kErrAccessDenied)
        return "access refused (error 5): raw commands need root (CAP_SYS_RAWIO)";
    // For this transport an error from 1 to 255 that was not caught above is taken as the drive's
    // status byte. A value of 81 prints as 51h, and as bit 20h is clear in it, the text says
    // "error bit set".
    if (type == TRANSPORT_ATA && st.lastError > 0 && st.lastError < 0x100) {
        std::snprintf(text, sizeof(text), "the drive ended the command with status %02Xh (%s)",
                      st.lastError, st.lastError & 0x20 ? "device fault" : "error bit set");
        return text;
    }
    if (sense.valid && (st.scsiStatus == 2 || st.lastError == mp::kErrIoDevice)) {
        const char* words = AdditionalSenseText(sense.asc, sense.ascq);
        // Sense 05/20/00 on either ATA transport means that the command code itself was unknown,
        // so the text blames the pass-through. The same sense on a SCSI read is reported as a
        // plain CHECK CONDITION.
        const bool refusedPassThrough = ata && sense.senseKey == 5 && sense.asc == 0x20;
        std::snprintf(text, sizeof(text), "%s: sense %02X/%02X/%02X (%s%s%s)",
                      refusedPassThrough ? "the device refused ATA pass-through"
                                         : "the device answered CHECK CONDITION",
                      sense.senseKey, sense.asc, sense.ascq, SenseKeyText(sense.senseKey),
                      *words ? ", " : "", words);
        return text;
    }
    if (st.lastError == mp::kErrIoDevice)
        return "the command failed or not all its data arrived (error 1117)";
    std::snprintf(text, sizeof(text), "system error %u, SCSI status %u", st.lastError,
                  st.scsiStatus);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    if (argc != 2 || !ParseDrive(argv[1], &path)) {
        std::fprintf(stderr,
                     "usage: %s <physical drive number 0-23 | drive letter>\n"
                     "  e.g. %s 2   or   %s E\n",
                     argv[0], argv[0], argv[0]);
        // Exit code 2 is kept for wrong usage; a failed open or read returns 1.
        return 2;
    }
    // A bench that MPSTATION_BENCH names and that cannot be loaded leaves no disk to read.
    InstallProgramDrives();
    uint32_t error = 0;
    auto device = DeviceStorage().Open(path, &error);
    if (!device) {
        const char* why = error == 2    ? "no such disk (lettered drives are mounted or removable "
                                          "disks; a number is given to each SCSI disk /dev/sd*)"
                          : error == 5  ? "access refused: the disk holds the system or the "
                                          "station (never opened), or raw access needs root "
                                          "(CAP_SYS_RAWIO)"
                          : error == 55 ? "the device is gone (the disk that had this number left)"
                                        : "open failed";
        std::fprintf(stderr, "cannot open %s: %s (error %u)\n", path.c_str(), why, error);
        return 1;
    }
    // From here the unique_ptr no longer owns the device, so an added early return would have to
    // call CloseDriveHandle first.
    DriveHandle h = device.release();
    const uint8_t type = QueryTransportType(h);
    uint8_t sector[512] = {};
    TransportStatus st{};
    const int ok = ReadLBA(&st, h, 0, 0, sector, 512, 30, type);
    // The sense data is copied out while the handle still exists, because Explain needs it after
    // the close.
    const mp::SenseInfo sense = h->LastSense();
    // Closing before the result is looked at lets the failure and success paths share one release.
    CloseDriveHandle(h);
    if (!ok) {
        std::fprintf(stderr, "read of LBA 0 of %s with %s failed: %s\n", path.c_str(),
                     TransportText(type), Explain(type, st, sense).c_str());
        return 1;
    }
    std::printf("LBA 0 (%s):\n", TransportText(type));
    // Four rows of 16 show bytes 0 to 63 of the 512 that were read.
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; i < 16; ++i) std::printf("%02X ", sector[row * 16 + i]);
        std::printf("\n");
    }
    // The last two bytes of the sector are 55 AA when it holds a master boot record.
    std::printf("... signature %02X %02X\n", sector[510], sector[511]);
    return 0;
}
