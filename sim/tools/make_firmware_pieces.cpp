// Writes the synthetic firmware pieces and their layout file into a folder (by default the
// sample station's "Firmware/4810"), and the older controller's images into a second folder
// (by default "Firmware/6395AA", with its flash tables) and the TLC tables into a third
// (by default "Firmware/7296AA"). Run from the repository root after changing the generator.
#include <cstdio>

#include "sim/firmware_pieces.h"

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "station/Firmware/4810";
    if (!mpsim::WriteFirmwareFolder(folder)) {
        fprintf(stderr, "cannot write the firmware pieces into %s\n", folder);
        return 1;
    }
    printf("firmware pieces written into %s\n", folder);
    // The older controller's images.
    const char* legacy = argc > 2 ? argv[2] : "station/Firmware/6395AA";
    if (!mpsim::WriteLegacyFirmwareFolder(legacy)) {
        fprintf(stderr, "cannot write the older controller's images into %s\n", legacy);
        return 1;
    }
    printf("older controller's images written into %s\n", legacy);
    const char* tlc = argc > 3 ? argv[3] : "station/Firmware/7296AA";
    if (!mpsim::WriteLegacyTableFiles(legacy, tlc)) {
        fprintf(stderr, "cannot write the older controller's flash tables\n");
        return 1;
    }
    printf("older controller's flash tables written into %s and %s\n", legacy, tlc);
    return 0;
}
