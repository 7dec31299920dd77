// The pieces of the engineering window's firmware-stage buttons shared with its signed downloads
// and reached by tests directly: where a Shim image's first section lies, and the chunked code
// download every loader uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/transport.h"

// A download command carries at most 128 sectors, copied through a 64 KiB buffer.
constexpr size_t kChunkSectors = 128;
constexpr size_t kChunkBytes = 65536;
// The image head: the first section-table entry's offset field, and the head's length.
constexpr size_t kShimTableEntry = 660;
constexpr size_t kShimHeadBytes = 1024;

struct ShimSection {
    size_t dataOffset = 0;     // 1024 + HeaderLen: the first byte sent
    uint32_t loadAddress = 0;  // the section header's address field (+8)
};

// Locates the first section of a Shim image. 0 when the head does not hold: the section offset
// at 660 must be 1024 (where the data offset assumes it) and the section header and HeaderLen
// must lie within the file.
// A message of the class library's box: the application's name as its caption.
void ShowAppMessage(const char* text);

int ShimSectionOf(const std::vector<uint8_t>& file, ShimSection* out);

// Sends length bytes to address as MoveCode commands of at most 128 sectors; a last partial
// sector goes zero-padded. 0 as soon as one command fails.
int DownloadInChunks(TransportStatus* status, DriveHandle handle, uint8_t transportType,
                     uint32_t address, const uint8_t* data, size_t length);
