// Writes the synthetic firmware pieces and their layout file into a folder (by default the
// sample station's "Firmware/4810"). Run from the repository root after changing the generator.
#include <cstdio>

#include "sim/firmware_pieces.h"

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "station/Firmware/4810";
    if (!mpsim::WriteFirmwareFolder(folder)) {
        fprintf(stderr, "cannot write the firmware pieces into %s\n", folder);
        return 1;
    }
    printf("firmware pieces written into %s\n", folder);
    return 0;
}
