// The downloadable firmware image (CSSImage): a 1024-byte head whose section table names each
// section's type, offset and SHA-256 digest, followed by the sections, each a header (whose
// first 32 bytes are the section layout record) and the section's image bytes. All numbers
// are little-endian.
//
//   bytes 0..655     zero
//   bytes 656..991   section table, 7 entries of 48 bytes (type, offset, 8 zero, digest)
//   bytes 992..1023  0xFF
//   bytes 1024..     the sections
//
// An entry not in use is 48 bytes of 0xFF; its type 0xFFFFFFFF ends the table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kCssHeadSize = 1024;
constexpr size_t kCssTableOffset = 656;
constexpr int kCssTableEntries = 7;
constexpr size_t kCssEntrySize = 48;
constexpr size_t kCssEntryDigestOffset = 16;
constexpr size_t kCssLayoutRecordSize = 32;
// A section header never exceeds this; the composer builds it in a buffer of this size.
constexpr uint32_t kCssMaxHeaderLen = 1024;

// Section types; each names the section of the layout file that describes it.
enum CssSectionType : uint32_t {
    kCssDramSet = 1,
    kCssMpIsp = 2,
    kCssCid = 4,
    kCssIsp = 5,
    kCssRdt = 7,
    kCssShim = 8,
    kCssUnused = 0xFFFFFFFF,
};

// The first 32 bytes of every section header: eight 32-bit words.
struct SectionLayout {
    uint32_t headerLen = 0;  // length of the whole section header
    uint32_t imageSize = 0;  // image bytes that follow the header
    uint32_t addr = 0;       // controller RAM address (an ISP section: piece bytes 8..11)
    uint32_t word3 = 0;      // 0 (an ISP section: piece bytes 12..15; DRAM settings in 12..13)
    uint32_t mpispSize = 0;  // MPISP firmware bytes at the start of an MPISP section
    uint32_t pretSize = 0;   // pretest bytes that follow them
    uint32_t reserved[2] = {0, 0};
};

void PutSectionLayout(const SectionLayout& layout, uint8_t* out32);
SectionLayout GetSectionLayout(const uint8_t* in32);

uint32_t GetLe32(const uint8_t* p);
void PutLe32(uint8_t* p, uint32_t v);

// Head and table access on an image (or a head) in memory; index is 0..6.
struct CSSImage {
    // Bytes 0..655 zero, 656..1023 0xFF: an empty table.
    static void InitHead(uint8_t* head);
    // Clears entry index to 48 zero bytes and stores type and offset in it.
    static void SetEntry(uint8_t* head, int index, uint32_t type, uint32_t offset);
    static uint32_t EntryType(const uint8_t* head, int index);
    static uint32_t EntryOffset(const uint8_t* head, int index);
    static const uint8_t* EntryDigest(const uint8_t* head, int index);
    // Where the body of the first section of a type starts in an image of size bytes (after
    // its header) and the body's length as its header gives it; 0 when the table has no such
    // section or the section's header does not lie inside the image.
    static int SectionBody(const uint8_t* image, size_t size, uint32_t type, size_t* body,
                           size_t* length);
};

// Recomputes the digest of every table entry in use: SHA-256 over the section's first
// HeaderLen + ImageSize bytes, both read from the section's own header. Every writer of an
// image runs it after a change. The image is size bytes long; an entry whose section does not
// lie inside it stops the update (earlier entries keep their new digests, that one and the
// rest are unchanged) and the result is 0. 1 when every entry in use was updated.
int UpdateSectionDigests(uint8_t* image, size_t size);
