// A sparse flash array for the simulated controllers: pages addressed by block, page and the
// write unit within the page (the plane/CE group a program command names), erased as FFh.
// A page keeps the bytes and the spare bytes it was programmed with; it is programmed once
// between erases, as real flash is. Every erase counts for its block, as the controller's
// wear levelling keeps it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class SimFlash {
public:
    struct Address {
        uint32_t block = 0;
        uint32_t page = 0;
        uint32_t unit = 0;
    };
    struct Page {
        std::vector<uint8_t> data;
        std::vector<uint8_t> spare;
    };

    // Every page of the block back to the erased state; the block's erase count goes up.
    void Erase(uint32_t block);
    // Erases of a block, and of all blocks below / from a block number, since power-on.
    uint32_t EraseCount(uint32_t block) const;
    uint64_t ErasesBelow(uint32_t block) const;
    uint64_t ErasesFrom(uint32_t block) const;
    // Stores a page. false (nothing stored) when the page was programmed since its last erase.
    bool Program(const Address& at, const uint8_t* data, size_t length, const uint8_t* spare,
                 size_t spareLength);
    // length bytes of the page from offset; bytes never programmed read FFh. false when the page
    // is erased (the bytes are then all FFh).
    bool Read(const Address& at, size_t offset, uint8_t* out, size_t length) const;
    bool Programmed(const Address& at) const;
    // The stored page, nullptr when erased.
    const Page* Find(const Address& at) const;
    Page* FindMutable(const Address& at);
    size_t ProgrammedPages() const { return pages_.size(); }
    void Clear() { pages_.clear(); }

    // The array as bytes and back (state files). Load returns false on a malformed blob and
    // leaves the array empty.
    std::vector<uint8_t> Serialize() const;
    bool Deserialize(const std::vector<uint8_t>& blob);

private:
    static uint64_t Key(const Address& at) {
        return uint64_t(at.block) << 40 | uint64_t(at.unit & 0xFF) << 32 | at.page;
    }
    std::map<uint64_t, Page> pages_;
    std::map<uint32_t, uint32_t> eraseCounts_;
};

// What the engineering window's inspection tools find on a simulated drive besides the flash
// array (bench keys of a drive section):
//   ECCSTATUS=<plane>/<chunk>:<hex status> ...  the ECC status byte a chunk read of that plane
//                                               and chunk reports, on every page and die (0:
//                                               no failure)
struct FlashToolsConfig {
    std::map<uint32_t, uint8_t> eccStatus;  // key plane << 8 | chunk
};

}  // namespace sim
