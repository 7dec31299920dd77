#include "sim/sector_pool.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace sim {

namespace {

uint64_t HashSector(const uint8_t* data) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < 512; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, sizeof w);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}

std::atomic<size_t> g_live{0};

// A held sector and its reference count in one allocation; it counts itself out when the last
// drive lets it go, without taking the pool's lock.
struct PooledSector {
    Sector bytes;
    PooledSector() { ++g_live; }
    ~PooledSector() { --g_live; }
};

// Entries are weak: a sector lives as long as some drive refers to it. Entries that have expired
// are swept out when a lookup meets them and whenever they outnumber the live ones.
struct Pool {
    std::mutex lock;
    std::unordered_multimap<uint64_t, std::weak_ptr<const Sector>> entries;
};

Pool& ThePool() {
    static Pool* pool = new Pool;  // outlives every drive, whatever the order of exit
    return *pool;
}

void SweepExpired(Pool& pool) {
    for (auto it = pool.entries.begin(); it != pool.entries.end();)
        it = it->second.expired() ? pool.entries.erase(it) : std::next(it);
}

}  // namespace

SharedSector InternSector(const uint8_t* data) {
    const uint64_t hash = HashSector(data);
    Pool& pool = ThePool();
    SharedSector candidate;
    {
        std::lock_guard<std::mutex> g(pool.lock);
        auto range = pool.entries.equal_range(hash);
        for (auto it = range.first; it != range.second;) {
            candidate = it->second.lock();
            if (!candidate) {
                it = pool.entries.erase(it);
                continue;
            }
            if (std::memcmp(candidate->data(), data, 512) == 0) return candidate;
            ++it;
        }
    }
    auto pooled = std::make_shared<PooledSector>();
    std::memcpy(pooled->bytes.data(), data, 512);
    SharedSector held(pooled, &pooled->bytes);
    std::lock_guard<std::mutex> g(pool.lock);
    if (pool.entries.size() > 2 * g_live.load() + 4096) SweepExpired(pool);
    pool.entries.emplace(hash, held);
    return held;
}

size_t InternedSectorCount() { return g_live.load(); }

}  // namespace sim
