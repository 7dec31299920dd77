/*
 * Turns drive texts into file names and writes files that several ports share. Writers first take
 * the mutex kept for the file's native path, then hand the whole file or record to one platform
 * call, so two ports on the same file take turns while different files do not wait for each
 * other's writes. A failed write comes back as 0.
 */
#include "legacy/legacy_files.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

// One lock per file, by its native path.
std::mutex& FileLock(const std::string& path) {
    static std::mutex tableLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    // The table lock covers just the lookup. Entries are never erased, so the returned reference
    // stays valid after it is released.
    std::lock_guard<std::mutex> hold(tableLock);
    auto& lock = locks[mp::NativePath(path)];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

}  // namespace

int LegacyFileName(const char* field, size_t fieldSize, std::string* out) {
    std::string name(field, strnlen(field, fieldSize));
    out->clear();
    if (!mp::IsSafeFileComponent(name, fieldSize)) return 0;
    *out = std::move(name);
    return 1;
}

int WriteLegacySharedFile(const std::string& path, const void* data, size_t length, unsigned mode) {
    std::lock_guard<std::mutex> hold(FileLock(path));
    return mp::WriteFileAtomic(path, data, length, mode) ? 1 : 0;
}

int AppendLegacyTextRecord(const std::string& path, const std::string& record) {
    const std::string bytes = mp::ToTextMode(record);
    std::lock_guard<std::mutex> hold(FileLock(path));
    return mp::AppendFileBytes(path, bytes.data(), bytes.size()) ? 1 : 0;
}

int AppendLegacyTextRecord(const std::string& path, const std::string& record,
                           const std::string& firstRecord) {
    std::lock_guard<std::mutex> hold(FileLock(path));
    const std::string bytes = mp::ToTextMode(mp::FileExists(path) ? record : firstRecord);
    return mp::AppendFileBytes(path, bytes.data(), bytes.size()) ? 1 : 0;
}
