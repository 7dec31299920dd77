// Written sectors of the simulated drives, each content held once.
//
// A bench of sixteen drives that all went through one production holds the same firmware,
// tables and copy-compare patterns sixteen times over. Every written sector is therefore
// interned: drives keep shared, read-only references, and a sector with the same 512 bytes as one
// already held (on any drive) costs only its reference. A write never changes a held sector; it
// takes a reference to the new content instead.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace sim {

using Sector = std::array<uint8_t, 512>;
using SharedSector = std::shared_ptr<const Sector>;

// The held sector with these 512 bytes, made when no drive holds one. Thread-safe.
SharedSector InternSector(const uint8_t* data);

// How many distinct sectors are held now (for measurements).
size_t InternedSectorCount();

}  // namespace sim
