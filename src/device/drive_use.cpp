#include "device/drive_use.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "device/drive_letters.h"

// One disk's sequence: which thread holds it and how deep.
struct DriveSequence {
    std::mutex mutex;
    std::condition_variable free;
    std::thread::id owner;
    int depth = 0;
};

namespace {

// An action or run hold: what it holds and for whom.
struct Holding {
    bool run = false;
    std::vector<int> ports;
    std::string disk;
    std::string holder;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<DriveHandle, std::string> identities;
    std::map<std::string, std::shared_ptr<DriveSequence>> sequences;
    std::map<unsigned long, Holding> holdings;
    unsigned long nextId = 1;
};

// Never destroyed: holds with static storage (a run's) release into it during exit.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

std::shared_ptr<DriveSequence> SequenceOf(const std::string& disk) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto& entry = t.sequences[disk];
    if (!entry) entry = std::make_shared<DriveSequence>();
    return entry;
}

bool SharesPort(const Holding& h, int port) {
    for (int p : h.ports)
        if (p == port) return true;
    return false;
}

// The holding that stands in the way of taking `ports` and `disk`, or null. Caller holds the
// table's mutex. An action is stopped by any holding of a port or disk; a run only by holdings
// of its ports. The holding `own` (a hold being changed) stands in nobody's way.
const Holding* Blocker(const Table& t, const std::vector<int>& ports, const std::string& disk,
                       unsigned long own = 0) {
    for (const auto& [id, h] : t.holdings) {
        if (id == own) continue;
        if (!disk.empty() && !h.run && h.disk == disk) return &h;
        for (int p : ports)
            if (SharesPort(h, p)) return &h;
    }
    return nullptr;
}

unsigned long TryTake(Holding wanted, std::string* current) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (const Holding* b = Blocker(t, wanted.ports, wanted.disk)) {
        if (current) *current = b->holder;
        return 0;
    }
    const unsigned long id = t.nextId++;
    t.holdings.emplace(id, std::move(wanted));
    return id;
}

// The name under which holds know a disk, from its identity as the storage layer describes it.
std::string HoldNameOfDisk(const std::string& identity) { return "disk:" + identity; }

void Drop(unsigned long id) {
    if (id == 0) return;
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.holdings.erase(id);
}

}  // namespace

std::string DiskIdentityOf(DriveHandle handle) {
    Table& t = TheTable();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.identities.find(handle);
        if (it != t.identities.end()) return it->second;
    }
    // Described outside the table's lock: a backend may read the disk to describe it.
    mp::DiskDescription d;
    std::string identity;
    if (handle->Describe(&d) && !d.identity.empty()) {
        identity = HoldNameOfDisk(d.identity);
    } else {
        char own[40];
        std::snprintf(own, sizeof own, "handle:%p", static_cast<void*>(handle));
        identity = own;
    }
    std::lock_guard<std::mutex> lock(t.mutex);
    t.identities[handle] = identity;
    return identity;
}

void ForgetDriveHandle(DriveHandle handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.identities.erase(handle);
}

DriveSequenceHold::DriveSequenceHold(DriveHandle handle) {
    if (handle == kInvalidDriveHandle) return;
    sequence_ = SequenceOf(DiskIdentityOf(handle));
    DriveSequence* s = sequence_.get();
    std::unique_lock<std::mutex> lock(s->mutex);
    const auto me = std::this_thread::get_id();
    s->free.wait(lock, [&] { return s->depth == 0 || s->owner == me; });
    s->owner = me;
    ++s->depth;
}

DriveSequenceHold::~DriveSequenceHold() {
    if (!sequence_) return;
    DriveSequence* s = sequence_.get();
    std::lock_guard<std::mutex> lock(s->mutex);
    if (--s->depth == 0) {
        s->owner = std::thread::id();
        s->free.notify_all();
    }
}

bool DriveActionHold::TryHold(int port, const std::string& disk, const std::string& holder,
                              std::string* current) {
    Release();
    Holding wanted;
    if (port != 0) wanted.ports.push_back(port);
    wanted.disk = disk;
    // A port stands for the disk its scan registered there: holding the port holds that disk, so
    // nothing reaches it under its disk number either (a scan's probe of every disk).
    if (disk.empty() && port != 0) {
        const std::string registered = PortDiskIdentity(port);
        if (!registered.empty()) wanted.disk = HoldNameOfDisk(registered);
    }
    wanted.holder = holder;
    id_ = TryTake(std::move(wanted), current);
    return id_ != 0;
}

bool DriveActionHold::AddDisk(const std::string& disk, std::string* current) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto mine = t.holdings.find(id_);
    if (mine == t.holdings.end()) return false;
    for (const auto& [id, h] : t.holdings)
        if (id != id_ && !h.run && h.disk == disk) {
            if (current) *current = h.holder;
            return false;
        }
    mine->second.disk = disk;
    return true;
}

void DriveActionHold::Release() {
    Drop(id_);
    id_ = 0;
}

bool DriveRunHold::TryHold(const std::vector<int>& ports, const std::string& holder,
                           std::string* current) {
    Holding wanted;
    wanted.run = true;
    wanted.ports = ports;
    wanted.holder = holder;
    // A run still holding ports (an engine that outlived its run) keeps them when the new
    // set is refused: the change is made in one step or not at all.
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    const unsigned long own = id_.load();
    if (const Holding* b = Blocker(t, wanted.ports, wanted.disk, own)) {
        if (current) *current = b->holder;
        return false;
    }
    if (own != 0 && t.holdings.count(own)) {
        t.holdings[own] = std::move(wanted);
        return true;
    }
    const unsigned long id = t.nextId++;
    t.holdings.emplace(id, std::move(wanted));
    id_ = id;
    return true;
}

void DriveRunHold::Release() { Drop(id_.exchange(0)); }

bool AnyDriveActionHeld(std::string* holder, const std::string& besides) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [id, h] : t.holdings)
        if (!h.run && (besides.empty() || h.holder != besides)) {
            if (holder) *holder = h.holder;
            return true;
        }
    return false;
}

bool AnyDriveRunHeld(std::string* holder) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [id, h] : t.holdings)
        if (h.run) {
            if (holder) *holder = h.holder;
            return true;
        }
    return false;
}

bool PortHeldByAction(int port, std::string* holder) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [id, h] : t.holdings)
        if (!h.run && SharesPort(h, port)) {
            if (holder) *holder = h.holder;
            return true;
        }
    return false;
}

bool PortHeldByRun(int port, std::string* holder) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [id, h] : t.holdings)
        if (h.run && SharesPort(h, port)) {
            if (holder) *holder = h.holder;
            return true;
        }
    return false;
}
