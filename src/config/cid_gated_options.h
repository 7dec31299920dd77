// The [CID] options that a switch of the tool settings gates, and the one rule that the image
// fill and the QC both follow for them: an option counts only while its switch is on. Then
// the fill writes the option's bits and the QC compares them, both with the value given here
// (Smart5Be0 is written as 0 under ShowSmartOption, whose SMART dialog never sets it). With its
// switch off the fill leaves the delivered image's bits alone and the QC does not look at
// them; SSCRange's byte is the one the fill always writes, 0 with ShowSSCRange off, so the QC
// compares it with 0 then.
#pragma once

#include <cstdint>
#include <vector>

#include "config/config_file.h"
#include "config/config_switches.h"

// The configuration's values of the gated keys.
struct GatedCidKeys {
    int setPeakTemp = 0;     // [CID] SetPeakTemp (MaxTemp54 when missing)
    int disableSmartC7 = 0;  // [CID] DisableSmartC7
    int smartC7Be0 = 0;      // [CID] SmartC7Be0
    int sscRange = 0;        // [CID] SSCRange
    int smart5Be0 = 0;       // [CID] Smart5Be0
    int smartC4Be0 = 0;      // [CID] SmartC4Be0
    int smartC3Be0 = 0;      // [CID] SmartC3Be0
};

// The gated keys of the image builder's configuration values.
GatedCidKeys GatedCidKeysOf(const ConfigValues& v);

// One gated option: where it lies in the CID option block and what the fill writes there.
struct GatedCidOption {
    int option = 0;        // the QC's option number (the error class of a mismatch)
    int byte = 0;          // offset in the CID option block
    uint8_t mask = 0;      // the bits of the option in that byte
    bool written = false;  // the fill writes these bits (and the QC compares them)
    uint8_t value = 0;     // the bits written, under mask
};

// The seven gated options in the QC's order of checks.
std::vector<GatedCidOption> GatedCidOptions(const ConfigSwitches& sw, const GatedCidKeys& keys);
// The option of that number, or null.
const GatedCidOption* FindGatedCidOption(const std::vector<GatedCidOption>& options, int option);
// The fill's side: writes every option that is written into the option block.
void WriteGatedCidOptions(const std::vector<GatedCidOption>& options, uint8_t* optionBlock);
