// The IDEMA LBA1-03 rule: the sector count (512-byte sectors) the industry's capacity standard
// gives a drive sold as so many gigabytes. Every capacity list of the station that names IDEMA
// sizes uses this one rule.
#pragma once

#include <cstdint>

constexpr int64_t IdemaSectorCount(int64_t gigabytes) {
    return 97696368 + 1953504 * (gigabytes - 50);
}
