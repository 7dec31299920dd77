/*
 * Keeps programmed pages in an ordered map, so a page missing from it counts as erased. Program
 * adds an entry, Erase removes a block's entries, and the lookups and Read go by whether the entry
 * exists. Erase counts sit in a second map that neither Serialize nor Deserialize touches. The
 * byte helpers give both of those the same little-endian layout.
 */
#include "sim/sim_flash.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

void Put32(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// On a short buffer this fails with the position unmoved.
bool Get32(const std::vector<uint8_t>& b, size_t* at, uint32_t* v) {
    if (*at + 4 > b.size()) return false;
    *v = b[*at] | b[*at + 1] << 8 | b[*at + 2] << 16 | uint32_t(b[*at + 3]) << 24;
    *at += 4;
    return true;
}

bool GetBytes(const std::vector<uint8_t>& b, size_t* at, std::vector<uint8_t>* out) {
    uint32_t n = 0;
    // Get32 has already moved past the length, so n is checked against what remains before
    // anything is allocated.
    if (!Get32(b, at, &n) || n > b.size() - *at) return false;
    out->assign(b.begin() + *at, b.begin() + *at + n);
    *at += n;
    return true;
}

}  // namespace

void SimFlash::Erase(uint32_t block) {
    const uint64_t first = Key({block, 0, 0});
    // The block number fills the key's top bits, so a block's pages are contiguous: block 5 covers
    // keys from 5 << 40 up to, not including, 6 << 40.
    pages_.erase(pages_.lower_bound(first), pages_.lower_bound(Key({block + 1, 0, 0})));
    ++eraseCounts_[block];
}

uint32_t SimFlash::EraseCount(uint32_t block) const {
    auto it = eraseCounts_.find(block);
    return it == eraseCounts_.end() ? 0 : it->second;
}

uint64_t SimFlash::ErasesBelow(uint32_t block) const {
    uint64_t n = 0;
    // Excludes the block itself, which ErasesFrom includes, so the two sums for one block add up
    // to the total.
    for (auto it = eraseCounts_.begin(); it != eraseCounts_.end() && it->first < block; ++it)
        n += it->second;
    return n;
}

uint64_t SimFlash::ErasesFrom(uint32_t block) const {
    uint64_t n = 0;
    for (auto it = eraseCounts_.lower_bound(block); it != eraseCounts_.end(); ++it) n += it->second;
    return n;
}

bool SimFlash::Program(const Address& at, const uint8_t* data, size_t length, const uint8_t* spare,
                       size_t spareLength) {
    const uint64_t key = Key(at);
    // Must precede pages_[key], which would create the entry and so mark the page programmed.
    if (pages_.count(key)) return false;
    Page& p = pages_[key];
    p.data.assign(data, data + length);
    if (spare) p.spare.assign(spare, spare + spareLength);
    return true;
}

bool SimFlash::Read(const Address& at, size_t offset, uint8_t* out, size_t length) const {
    // Filled first so that whatever the page doesn't cover stays FFh: 512 bytes from offset 256 of
    // a 512-byte page give 256 stored bytes, then 256 of FFh.
    std::memset(out, 0xFF, length);
    const Page* p = Find(at);
    if (!p) return false;
    if (offset < p->data.size())
        std::memcpy(out, p->data.data() + offset, std::min(length, p->data.size() - offset));
    return true;
}

bool SimFlash::Programmed(const Address& at) const { return Find(at) != nullptr; }

const SimFlash::Page* SimFlash::Find(const Address& at) const {
    auto it = pages_.find(Key(at));
    return it == pages_.end() ? nullptr : &it->second;
}

SimFlash::Page* SimFlash::FindMutable(const Address& at) {
    auto it = pages_.find(Key(at));
    return it == pages_.end() ? nullptr : &it->second;
}

// Records of: block, page, unit, the data and the spare (each with its length).
std::vector<uint8_t> SimFlash::Serialize() const {
    std::vector<uint8_t> b;
    for (const auto& [key, page] : pages_) {
        Put32(&b, static_cast<uint32_t>(key >> 40));
        // Undoes Key: page in the low 32 bits, unit in the next 8, block above.
        Put32(&b, static_cast<uint32_t>(key & 0xFFFFFFFF));
        Put32(&b, static_cast<uint32_t>((key >> 32) & 0xFF));
        Put32(&b, static_cast<uint32_t>(page.data.size()));
        b.insert(b.end(), page.data.begin(), page.data.end());
        Put32(&b, static_cast<uint32_t>(page.spare.size()));
        b.insert(b.end(), page.spare.begin(), page.spare.end());
    }
    return b;
}

bool SimFlash::Deserialize(const std::vector<uint8_t>& blob) {
    pages_.clear();
    size_t at = 0;
    while (at < blob.size()) {
        Address a;
        Page p;
        // The reads run left to right and must keep Serialize's field order.
        if (!Get32(blob, &at, &a.block) || !Get32(blob, &at, &a.page) ||
            !Get32(blob, &at, &a.unit) || !GetBytes(blob, &at, &p.data) ||
            !GetBytes(blob, &at, &p.spare)) {
            // Drops the records already loaded too.
            pages_.clear();
            return false;
        }
        pages_[Key(a)] = std::move(p);
    }
    return true;
}

}  // namespace sim
