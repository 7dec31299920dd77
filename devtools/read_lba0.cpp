// Reads LBA 0 of one disk through the station's storage layer and prints its first bytes, or
// says why it cannot. Usage: mp_read_lba0 <physical drive number | drive letter>
// With MPSTATION_BENCH set it reads the simulated bench instead of the machine's disks.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/drive_handle.h"
#include "device/sector_io.h"
#include "device/storage_backend.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <physical drive number | drive letter>\n", argv[0]);
        return 2;
    }
    const char* arg = argv[1];
    uint8_t id = 0;
    if (std::isalpha(static_cast<unsigned char>(arg[0])))
        id = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(arg[0])));
    else
        id = static_cast<uint8_t>(std::atoi(arg));
    if (id < 'C' && id > 23) {
        std::fprintf(stderr, "drive numbers run from 0 to 23\n");
        return 2;
    }
    char path[64];
    if (id >= 'C')
        std::snprintf(path, sizeof(path), "\\\\.\\%c:", id);
    else
        std::snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%d", id);
    uint32_t error = 0;
    auto device = DeviceStorage().Open(path, &error);
    if (!device) {
        const char* why = error == 2    ? "no such SCSI disk (physical drives are /dev/sd* in "
                                          "name order; lettered drives are mounted or removable)"
                          : error == 5  ? "access refused: the disk holds the system or the "
                                          "station (never opened), or raw access needs root "
                                          "(CAP_SYS_RAWIO)"
                          : error == 55 ? "the device is gone"
                                        : "open failed";
        std::fprintf(stderr, "cannot open %s: %s (error %u)\n", path, why, error);
        return 1;
    }
    DriveHandle h = device.release();
    const uint8_t type = QueryTransportType(h);
    uint8_t sector[512] = {};
    TransportStatus st{};
    const int ok = ReadLBA(&st, h, 0, 0, sector, 512, 30, type);
    CloseDriveHandle(h);
    if (!ok) {
        std::fprintf(stderr,
                     "read of LBA 0 failed: system error %u, SCSI status %u, sense byte 2 %02Xh, "
                     "error class %d%s\n",
                     st.lastError, st.scsiStatus, st.senseByte2, st.errorClass,
                     st.lastError == 5 ? " (access refused: run as root)" : "");
        return 1;
    }
    std::printf("LBA 0 (transport type %d):\n", type);
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; i < 16; ++i) std::printf("%02X ", sector[row * 16 + i]);
        std::printf("\n");
    }
    std::printf("... signature %02X %02X\n", sector[510], sector[511]);
    return 0;
}
