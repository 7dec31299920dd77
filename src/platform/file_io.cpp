/*
 * Does file work on paths that NativePath first turns into the system's own form, with plain
 * descriptors and results returned as values instead of exceptions. Whole-file writes end in
 * WriteAll; the atomic ones go through WriteFileAtomicStreamed, which fills a temporary file and
 * renames it over the target. CopyFileReplace joins the whole-file read to the atomic write.
 */
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/paths.h"

namespace mp {
namespace {

// One write call may take only part of the bytes, so this goes on from where it stopped. A zero
// length succeeds without a call.
bool WriteAll(int fd, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The caller's vector is replaced only on kOk; every other result leaves it as it was.
ReadResult ReadFileBytes(std::string_view path, std::vector<uint8_t>* out, size_t maxBytes) {
    std::string p = NativePath(path);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kError;
    struct stat st;
    // Checked on the open descriptor, so type and size belong to the file being read even if the
    // path is renamed meanwhile. A folder or a device gives kError.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::kError;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return ReadResult::kTooLarge;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    buf.resize(got);
    *out = std::move(buf);
    return ReadResult::kOk;
}

ReadResult ReadFileText(std::string_view path, std::string* out, size_t maxBytes) {
    std::vector<uint8_t> bytes;
    ReadResult r = ReadFileBytes(path, &bytes, maxBytes);
    if (r == ReadResult::kOk) out->assign(bytes.begin(), bytes.end());
    return r;
}

bool WriteFileBytes(std::string_view path, const void* data, size_t len) {
    std::string p = NativePath(path);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, len);
    // The close comes first in the expression so that it also runs after a failed write; its own
    // failure counts too, since some file systems report a write error only there.
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool WriteFileAtomic(std::string_view path, const void* data, size_t len, unsigned mode) {
    return WriteFileAtomicStreamed(
        path, [&](const ChunkWriter& write) { return write(data, len); }, mode);
}

// The target changes only at the rename, after every write, the fsync and the close have
// succeeded; any earlier failure removes the temporary file.
bool WriteFileAtomicStreamed(std::string_view path,
                             const std::function<bool(const ChunkWriter& write)>& produce,
                             unsigned mode) {
    static std::atomic<unsigned> counter{0};
    std::string p = NativePath(path);
    // The process id and the counter keep two writers of one target, in other processes or
    // threads, off each other's temporary file. It lies in the target's folder because rename
    // cannot cross file systems.
    std::string tmp = p + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    struct stat st;
    unsigned useMode = mode;
    // An existing target keeps its permission bits; the mode argument counts only for a new file.
    if (stat(p.c_str(), &st) == 0) useMode = st.st_mode & 07777;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, useMode);
    if (fd < 0) return false;
    // The umask may have cleared bits at open; this sets them exactly.
    fchmod(fd, useMode);
    // Small pieces are gathered so that a file of many records is not a system call a record.
    std::vector<uint8_t> pending;
    const size_t kGather = 64 * 1024;
    const ChunkWriter write = [&](const void* data, size_t len) {
        // Held bytes go out before a piece that would overfill the buffer, which keeps the order.
        // With 60000 held, a piece of 10000 makes 70000, over 65536: the 60000 are written and the
        // 10000 held.
        if (pending.size() + len > kGather) {
            if (!WriteAll(fd, pending.data(), pending.size())) return false;
            pending.clear();
        }
        if (len >= kGather) return WriteAll(fd, data, len);
        const auto* bytes = static_cast<const uint8_t*>(data);
        pending.insert(pending.end(), bytes, bytes + len);
        return true;
    };
    // The last gathered bytes are still in memory when produce returns, so they are written here.
    bool ok = produce(write) && WriteAll(fd, pending.data(), pending.size());
    // The data must be on the disk before the rename, or a power loss could leave the new name on
    // an incomplete file.
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), p.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

// The record pointer is good only during the call to each, as the buffer is reused. On a read
// error the records handed over before it stay delivered.
ReadResult ReadFileRecords(std::string_view path, size_t recordSize,
                           const std::function<void(const uint8_t* record)>& each) {
    if (recordSize == 0) return ReadResult::kError;
    const std::string p = NativePath(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kError;
    // The buffer holds a whole number of records, at least one: 100-byte records give 655 of them,
    // 65500 bytes; a 100000-byte record gets a buffer of its own size.
    const size_t perRead = std::max<size_t>(1, 64 * 1024 / recordSize) * recordSize;
    std::vector<uint8_t> buffer(perRead);
    size_t held = 0;
    ReadResult result = ReadResult::kOk;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = ReadResult::kError;
        if (n <= 0) break;
        held += static_cast<size_t>(n);
        const size_t whole = held / recordSize * recordSize;
        for (size_t at = 0; at < whole; at += recordSize) each(buffer.data() + at);
        // The start of a cut record moves to the front and the next read completes it. Less than
        // one record is ever carried over, so there is always room to read and a zero count means
        // the end of the file.
        std::memmove(buffer.data(), buffer.data() + whole, held - whole);
        held -= whole;
    }
    ::close(fd);
    return result;
}

bool AppendFileBytes(std::string_view path, const void* data, size_t len) {
    std::string p = NativePath(path);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, len);
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool MakeFolders(std::string_view path) {
    std::string p = NativePath(path);
    if (p.empty()) return false;
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST also comes when a plain file has the name, so the result is checked.
    return FolderExists(p);
}

bool MakeFolder(std::string_view path) {
    const std::string p = NativePath(path);
    if (p.empty()) return false;
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
    return FolderExists(p);
}

std::string ToTextMode(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool FileExists(std::string_view path) {
    struct stat st;
    return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(std::string_view path) {
    struct stat st;
    return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long FileSize(std::string_view path) {
    struct stat st;
    if (stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

// Holds the whole source in memory, up to 2 GiB; a larger one is refused. The source's permissions
// are not carried over.
bool CopyFileReplace(std::string_view from, std::string_view to) {
    std::vector<uint8_t> data;
    if (ReadFileBytes(from, &data, size_t{1} << 31) != ReadResult::kOk) return false;
    return WriteFileAtomic(to, data.data(), data.size());
}

bool RemoveFile(std::string_view path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool ListFolder(std::string_view path, std::vector<FolderEntry>* out) {
    out->clear();
    std::string p = NativePath(path);
    DIR* d = opendir(p.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        FolderEntry fe;
        fe.name = e->d_name;
        struct stat st;
        std::string full = p + "/" + fe.name;
        // stat follows links, so a link to a folder counts as a folder and a broken link is listed
        // as a file.
        fe.isFolder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out->push_back(std::move(fe));
    }
    closedir(d);
    // readdir gives no useful order. Names that differ only in case compare equal and may come in
    // either order.
    std::sort(out->begin(), out->end(), [](const FolderEntry& a, const FolderEntry& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return true;
}

}  // namespace mp
