/*
 * Builds the list of gated options from switches and values, looks one up by number and merges the
 * list into an option block. The list is plain data made afresh on each call, so a writer and a
 * checker agree as long as both build it from the same switches and keys.
 */
#include "config/cid_gated_options.h"

namespace {

// Any nonzero value turns the bit on: bit 4 gives mask 0x10 and value 0x10, or value 0 when off.
GatedCidOption Bit(int option, int byte, int bit, bool written, int on) {
    GatedCidOption o;
    o.option = option;
    o.byte = byte;
    o.mask = static_cast<uint8_t>(1u << bit);
    o.written = written;
    o.value = on ? o.mask : 0;
    return o;
}

}  // namespace

GatedCidKeys GatedCidKeysOf(const ConfigValues& v) {
    GatedCidKeys k;
    k.setPeakTemp = v.SetPeakTemp;
    k.disableSmartC7 = v.DisableSmartC7;
    k.smartC7Be0 = v.SmartC7Be0;
    k.sscRange = v.SSCRange;
    k.smart5Be0 = v.Smart5Be0;
    k.smartC4Be0 = v.SmartC4Be0;
    k.smartC3Be0 = v.SmartC3Be0;
    return k;
}

std::vector<GatedCidOption> GatedCidOptions(const ConfigSwitches& sw, const GatedCidKeys& k) {
    const bool smartOptions = sw.MarwickLog || sw.ShowSmartOption;
    GatedCidOption sscRange;
    sscRange.option = 208;
    sscRange.byte = 108;
    sscRange.mask = 0xFF;
    sscRange.written = true;
    sscRange.value = sw.ShowSSCRange ? static_cast<uint8_t>(k.sscRange) : 0;
    return {
        Bit(142, 74, 4, sw.ShowSetPeakTemp, k.setPeakTemp),
        Bit(143, 74, 5, sw.ShowDisableSmartC7Option, k.disableSmartC7),
        Bit(144, 74, 6, sw.ShowSmartC7Always0Option || smartOptions, k.smartC7Be0),
        sscRange,
        Bit(211, 111, 0, smartOptions, k.smart5Be0 && !sw.ShowSmartOption),
        Bit(212, 111, 1, smartOptions, k.smartC4Be0),
        Bit(213, 111, 2, smartOptions, k.smartC3Be0),
    };
}

// The pointer lies inside the given vector and must not outlive it.
const GatedCidOption* FindGatedCidOption(const std::vector<GatedCidOption>& options, int option) {
    for (const GatedCidOption& o : options)
        if (o.option == option) return &o;
    return nullptr;
}

void WriteGatedCidOptions(const std::vector<GatedCidOption>& options, uint8_t* optionBlock) {
    for (const GatedCidOption& o : options) {
        if (!o.written) continue;
        uint8_t& b = optionBlock[o.byte];
        // Replaces just the masked bits: 0xFF with mask 0x10 and value 0 becomes 0xEF.
        b = static_cast<uint8_t>((b & ~o.mask) | (o.value & o.mask));
    }
}
