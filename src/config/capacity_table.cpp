/*
 * Turns a capacity type and a list index or typed number into a sector count, either straight from
 * a table or through the IDEMA rule for gigabytes. The result is set to 0 before the type is
 * looked at, so a refused setting leaves no old count behind.
 */
#include "config/capacity_table.h"

#include <cstdlib>

#include "config/idema_rule.h"

namespace {

uint64_t Idema(int64_t gigabytes) { return static_cast<uint64_t>(IdemaSectorCount(gigabytes)); }

}  // namespace

int CapacityTableSectors(int capacityType, int diskSize, const char* manualCap, uint64_t* sectors) {
    static const uint64_t kDefault[] = {0,          247463936,  494927872, 989855744,
                                        1979711488, 3959422976, 7918845952};
    static const int kIdemaGb[] = {60,  64,  120, 128,  240,  250,  256,  480,  500, 512,
                                   750, 768, 960, 1000, 1024, 1536, 2048, 4096, 24,  30,
                                   32,  48,  50,  56,   720,  2000, 3840, 4000};
    static const int kQteGb[] = {50,  60,  64,  100, 120, 150, 200, 240,  300,
                                 340, 350, 400, 480, 700, 800, 960, 1600, 1920};
    const int size = diskSize;
    *sectors = 0;
    switch (capacityType) {
        case 0:
            if (size < 0 || size > 6) return 0;
            *sectors = kDefault[size];
            return 1;
        case 1:
            if (size < 0 || size > 27) return 0;
            *sectors = Idema(kIdemaGb[size]);
            return 1;
        case 2:
            *sectors = strtoull(manualCap, nullptr, 10);
            return 1;
        case 3:
            *sectors = Idema(strtoll(manualCap, nullptr, 10));
            return 1;
        case 4:
            // Index 0 has a fixed count, so the gigabyte list is shifted by one: 1 reads entry 0
            // (50 GB) and 18 reads entry 17 (1920 GB).
            if (size < 0 || size > 18) return 0;
            *sectors = size == 0 ? 62522712 : Idema(kQteGb[size - 1]);
            return 1;
        default:
            return 0;
    }
}
