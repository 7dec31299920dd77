/*
 * Tests a drive by writing a pattern over a span of sectors, reading it back and comparing. One
 * CopyCompareRun object lives for one test: Run works out the span and chunk size, allocates the
 * two buffers, and for each schedule character builds the pattern and makes a sequential or a
 * shuffled pass. A pass writes the whole span before it reads any of it, through helpers that
 * retry and poll for a stop. Outcomes go into the job's error fields and mismatch count, while a
 * constant Flavour supplies the texts and sub-codes that differ between the two tests.
 */
#include "legacy/legacy_copy_compare.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "app/plc_link.h"
#include "config/config_file.h"
#include "device/run_globals.h"
#include "engine/copy_compare_patterns.h"
#include "legacy/legacy_disk_checks.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/ui_bridge.h"

namespace {

// Atomic because a port thread may read it while another thread sets it.
std::atomic<uint64_t> g_seed{0};

constexpr int kAttempts = 6;
constexpr int kPassWaitMs = 1000;
// 20480 sectors, the unit of a span that is given as a size.
constexpr uint64_t kSectorsPer10MB = 10485760 / 512;
// The largest chunk whose byte count one transfer call can carry.
constexpr int64_t kMaxChunkSectors = 0xFFFFFFFFll / 512;

// Indexes Flavour::sub, so the order here and in both sub tables must change together. kWrite is
// index 5, which gives sub-code 2 in the data test and 7 in the clean one.
enum SubIndex {
    kInfo,
    kBuffers,
    kFileOpen,
    kFileContent,
    kOrderTable,
    kWrite,
    kRead,
    kCompare,
    kCounted
};

// What tells the two tests apart.
struct Flavour {
    bool clean;
    const char* status;
    const char* writeRandom;
    const char* writeSequential;
    const char* read;
    const char* writeFail;
    const char* readFail;
    const char* compareFail;  // sequential order; the random order writes the data test's
    int sub[9];
};

constexpr Flavour kData = {false,
                           "CopyCompare",
                           "CopyCompare [ Write( %3d %% )]",
                           "CopyCompare [ Write ( %3d %% )]",
                           "CopyCompare [ Read( %3d %% )]",
                           "CopyCompare Write Fail!",
                           "CopyCompare Read Fail!",
                           "CopyCompare Compare Fail!",
                           {11, 12, 1, 13, 14, 2, 3, 4, 5}};
constexpr Flavour kClean = {true,
                            "Clean CopyCompare",
                            "Clean CopyCompare [ Write( %3d %% )]",
                            "Clean CopyCompare [ Write ( %3d %% )]",
                            "Clean CopyCompare [ Read( %3d %% )]",
                            "Clean CopyCompare Write Fail!",
                            "Clean CopyCompare Read Fail!",
                            "Clean CopyCompare Compare Fail!",
                            {15, 16, 6, 17, 18, 7, 8, 9, 10}};

template <typename T>
std::unique_ptr<T[]> Allocate(size_t count) {
    // The trailing parentheses zero the array, and nothrow turns a failed allocation into a null
    // pointer, which the callers report as a sub-code instead of letting an exception leave the
    // test.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

class CopyCompareRun {
public:
    CopyCompareRun(TY6395Test* t, const Flavour& f) : t_(t), j_(t->Job), f_(f) {}

    // Returns 1 for a pass and 0 for a failure or a stop. ErrorCode is set to 80h up front and
    // stays there on success, so the return value is what counts.
    int Run() {
        j_.ErrorCode = 0x80;
        j_.SubErrorCode = 0;
        t_->SetPortStatus(f_.status);
        uint8_t reply[1024];
        if (!t_->ReadFlashID(reply, 0)) return Fail(kInfo);
        const uint64_t capacity = LegacyReplyCapacity(reply);
        // The span is in sectors: a setting of 3 units of 10 MB gives 61440, otherwise it is a
        // percentage of the capacity the drive reported. Negative settings count as 0, which keeps
        // the conversion to unsigned from producing a huge span.
        span_ = j_.CopyCompareSpanInMB
                    ? static_cast<uint64_t>(std::max(j_.CopyCompareSpan10MB, 0)) * kSectorsPer10MB
                    : capacity * static_cast<uint64_t>(std::max(j_.CopyComparePercent, 0)) / 100;
        j_.CbwLun = 0;
        j_.CopyCompareMismatchCount = 0;
        // A chunk of no sectors would never move through the span, and a mismatch mode other
        // than 0 (stop at the first difference), 1 (count) and 2 (one clean pass) would count
        // differences and pass the drive.
        if (j_.CopyCompareChunkSectors <= 0 || j_.CopyCompareChunkSectors > kMaxChunkSectors ||
            j_.CopyCompareMismatchMode < 0 || j_.CopyCompareMismatchMode > 2)
            return Fail(kBuffers);
        chunk_ = static_cast<uint64_t>(j_.CopyCompareChunkSectors);
        bytes_ = chunk_ * 512;
        pattern_ = Allocate<uint8_t>(bytes_);
        read_ = Allocate<uint8_t>(bytes_);
        if (!pattern_ || !read_) return Fail(kBuffers);

        // Tells a schedule that ran from an empty one, since mode 2 may fail the drive only if at
        // least one pass was made.
        bool ran = false;
        for (char c : j_.CopyComparePatternOrder) {
            ran = true;
            mp::SleepMs(kPassWaitMs);
            passDiffs_ = 0;
            // BuildPattern counts on a zeroed buffer, because some characters write nothing into
            // it. It also removes the sector stamps a random pass left behind.
            memset(pattern_.get(), 0, bytes_);
            if (!BuildPattern(c)) return 0;
            // The pattern is built first even in the clean test and only then zeroed, so a pattern
            // file that cannot be loaded fails both tests alike.
            if (f_.clean) memset(pattern_.get(), 0, bytes_);
            if (!(j_.CopyCompareRandomOrder ? RandomPass() : SequentialPass())) return 0;
            // Mode 1 adds up differing bytes over the passes and stops at 7FFFFFFFh, so the int
            // count cannot overflow into a negative number and slip past the check after the loop.
            if (j_.CopyCompareMismatchMode == 1) {
                j_.CopyCompareMismatchCount += static_cast<int>(
                    std::min<uint64_t>(passDiffs_, 0x7FFFFFFF - j_.CopyCompareMismatchCount));
                mp::DebugOutput(CompareFailText());
            } else if (j_.CopyCompareMismatchMode == 2 && passDiffs_ == 0) {
                j_.CopyCompareMismatchCount = 0;
                mp::DebugOutput(CompareFailText());
                return 1;
            }
        }
        if (j_.CopyCompareMismatchMode == 1 && j_.CopyCompareMismatchCount > 0)
            return Fail(kCounted);
        // Mode 2 comes here only when every pass differed: that drive fails.
        if (j_.CopyCompareMismatchMode == 2 && ran) return Fail(kCounted);
        return 1;
    }

private:
    // Returns 0 so that a caller can record the sub-code and leave in a single statement.
    int Fail(SubIndex which) {
        j_.SubErrorCode = f_.sub[which];
        return 0;
    }

    const char* CompareFailText() const {
        return j_.CopyCompareRandomOrder ? kData.compareFail : f_.compareFail;
    }

    // Fills the pattern buffer for one schedule character. It returns false only when a pattern
    // file fails, with the sub-code already set.
    bool BuildPattern(char c) {
        uint8_t* p = pattern_.get();
        if (c == '0') {
            // The value 256 asks for counting bytes 00 to FF, repeated; as 512 is a multiple of
            // 256, each sector gets the same content. With another value the zeros from Run stay.
            if (j_.CopyCompareFill[0] == 256)
                for (uint64_t i = 0; i < bytes_; ++i) p[i] = static_cast<uint8_t>(i);
            return true;
        }
        const int entry = CopyCompareFillEntry(c);
        // Kept for later passes, where an unknown character reuses it. Only the low byte counts,
        // so 1A5h fills with A5h.
        if (entry >= 0) lastFill_ = j_.CopyCompareFill[entry] & 0xFF;
        if (entry >= 0 || CopyComparePatternFileIndex(c) < 0) {
            // Any other character repeats the run's last fill value; before one, zeros.
            if (lastFill_ >= 0) memset(p, lastFill_, bytes_);
            return true;
        }
        return LoadPatternFile(CopyComparePatternFileIndex(c));
    }

    // The file is only read, and no more than the buffer holds; a shorter one is repeated.
    bool LoadPatternFile(int index) {
        // The name stays empty when no INI path is set, and that ends in the same kFileOpen
        // failure as a file that cannot be opened.
        std::string name;
        if (g_IniPathBuf[0])
            name = LoadCopyCompareFiles(
                std::string(g_IniPathBuf, strnlen(g_IniPathBuf, sizeof g_IniPathBuf)))[index];
        FILE* file = name.empty() ? nullptr : fopen(CopyComparePatternFilePath(name).c_str(), "rb");
        // fopen can succeed on a directory under Linux, so the type is checked on the open handle
        // before anything is read.
        struct stat st {};
        if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
            if (file) fclose(file);
            mp::DebugOutput(std::string(f_.status) + ": cannot open the pattern file \"" + name +
                            "\"");
            Fail(kFileOpen);
            return false;
        }
        const uint64_t length = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), bytes_);
        auto content = length ? Allocate<uint8_t>(length) : nullptr;
        const size_t got = content ? fread(content.get(), 1, length, file) : 0;
        fclose(file);
        if (!content || got == 0) {
            // An empty file (or one that cannot be read) gives no pattern to repeat.
            Fail(kFileContent);
            return false;
        }
        // Steps by the bytes really read. With 3000 bytes read and a buffer of 8192, copies start
        // at 0, 3000 and 6000, and the last is cut to 2192 bytes.
        for (uint64_t at = 0; at < bytes_; at += got)
            memcpy(pattern_.get() + at, content.get(), std::min<uint64_t>(got, bytes_ - at));
        return true;
    }

    // Writes each sector's number into its last four bytes. With chunks of 128 sectors, sector 5
    // of chunk 2 is number 261 and gets 00 00 01 05. Only the low 32 bits of the number are kept.
    void Stamp(uint8_t* buffer, uint64_t chunkIndex) const {
        for (uint64_t s = 0; s < chunk_; ++s) {
            const uint32_t n = static_cast<uint32_t>(chunkIndex * chunk_ + s);
            uint8_t* at = buffer + s * 512 + 508;
            at[0] = static_cast<uint8_t>(n >> 24);
            at[1] = static_cast<uint8_t>(n >> 16);
            at[2] = static_cast<uint8_t>(n >> 8);
            at[3] = static_cast<uint8_t>(n);
        }
    }

    void Progress(const char* format, uint64_t done, uint64_t total) {
        char text[64];
        snprintf(text, sizeof text, format, static_cast<int>(total ? done * 100 / total : 0));
        const int column = g_ListColumnIndex[COL_STATUS];
        // The list is touched only when the text changes, which spares an update per chunk. Before
        // the status column or the list exists, nothing is shown.
        if (!strcmp(text, lastProgress_) || column <= 0 || !j_.PortList) return;
        snprintf(lastProgress_, sizeof lastProgress_, "%s", text);
        j_.PortList->SetCellTextColor(BLACK, j_.RowIndex, column);
        j_.PortList->SetCellText(j_.RowIndex, column, text);
    }

    // One chunk out: stop check and write, six attempts. restamp runs before every attempt.
    template <typename Restamp>
    bool WriteChunk(uint64_t lba, uint32_t length, Restamp restamp) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            restamp();
            // A stop returns false without setting a sub-code, unlike six failed writes.
            if (t_->CheckStop()) return false;
            if (t_->WriteSectors(lba, pattern_.get(), length, 0x2A)) return true;
        }
        mp::DebugOutput(f_.writeFail);
        Fail(kWrite);
        return false;
    }

    bool ReadChunk(uint64_t lba, uint32_t length) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            // Cleared before each attempt, so data left from an earlier chunk or a failed read
            // cannot be taken for this chunk's.
            memset(read_.get(), 0, length);
            if (t_->CheckStop()) return false;
            if (t_->ReadSectors(lba, read_.get(), length, 0x28)) return true;
        }
        mp::DebugOutput(f_.readFail);
        Fail(kRead);
        return false;
    }

    // Returns false only in mode 0, at the first chunk that differs. The other modes add the
    // differing bytes to passDiffs_ and let the pass go on; Run judges the total.
    bool Compare(uint32_t length) {
        const uint8_t* a = pattern_.get();
        const uint8_t* b = read_.get();
        if (!memcmp(a, b, length)) return true;
        if (j_.CopyCompareMismatchMode == 0) {
            j_.CopyCompareMismatchCount = 1;
            mp::DebugOutput(CompareFailText());
            Fail(kCompare);
            return false;
        }
        for (uint32_t i = 0; i < length; ++i) passDiffs_ += a[i] != b[i];
        return true;
    }

    // The last chunk may be short: with a span of 1000 sectors and chunks of 128, the one at 896
    // has 104 sectors, or 53248 bytes. first must be below span_, or the unsigned subtraction
    // wraps.
    uint32_t ChunkBytes(uint64_t first) const {
        return static_cast<uint32_t>(std::min<uint64_t>(chunk_, span_ - first) * 512);
    }

    bool SequentialPass() {
        for (uint64_t at = 0; at < span_; at += chunk_) {
            if (!WriteChunk(at, ChunkBytes(at), [] {})) return false;
            Progress(f_.writeSequential, at, span_);
        }
        for (uint64_t at = 0; at < span_; at += chunk_) {
            Progress(f_.read, at, span_);
            if (!ReadChunk(at, ChunkBytes(at)) || !Compare(ChunkBytes(at))) return false;
        }
        return true;
    }

    bool RandomPass() {
        // Rounded up so that a partial last chunk is included: 1000 sectors in chunks of 128 make
        // 8.
        const uint64_t chunks = (span_ + chunk_ - 1) / chunk_;
        auto order = Allocate<uint64_t>(chunks);
        if (!order) return Fail(kOrderTable), false;
        for (uint64_t n = 0; n < chunks; ++n) order[n] = n;
        uint64_t seed = g_seed.load();
        // Two 32-bit draws make one 64-bit seed. A set seed starts the generator afresh in each
        // pass, so passes over the same span repeat the same order.
        if (seed == 0) seed = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
        std::mt19937_64 generator(seed);
        // A Fisher-Yates shuffle: each position from the end swaps with one at or before it, so
        // every chunk stays in the table exactly once and the span is fully covered.
        for (uint64_t n = chunks; n > 1; --n) {
            const uint64_t k = std::uniform_int_distribution<uint64_t>(0, n - 1)(generator);
            std::swap(order[n - 1], order[k]);
        }
        for (uint64_t n = 0; n < chunks; ++n) {
            const uint64_t c = order[n];
            const bool ok =
                WriteChunk(c * chunk_, ChunkBytes(c * chunk_), [&] { Stamp(pattern_.get(), c); });
            if (!ok) return false;
            Progress(f_.writeRandom, n, chunks);
        }
        for (uint64_t n = 0; n < chunks; ++n) {
            const uint64_t c = order[n];
            if (!ReadChunk(c * chunk_, ChunkBytes(c * chunk_))) return false;
            // The pattern buffer is shared by the chunks and still holds another chunk's stamps at
            // this point, so it must get this chunk's numbers before Compare.
            Stamp(pattern_.get(), c);
            Progress(f_.read, n, chunks);
            if (!Compare(ChunkBytes(c * chunk_))) return false;
        }
        return true;
    }

    TY6395Test* t_;
    TY6395Job& j_;
    const Flavour& f_;
    uint64_t span_ = 0, chunk_ = 0, bytes_ = 0;
    std::unique_ptr<uint8_t[]> pattern_, read_;
    uint64_t passDiffs_ = 0;
    // The last fill byte of this run, or -1 while no fill character has been seen.
    int lastFill_ = -1;
    char lastProgress_[64] = {};
};

}  // namespace

void SetLegacyCopyCompareSeed(uint64_t seed) { g_seed = seed; }

// The int argument is ignored. Each call builds a new run object, so no fill value or progress
// text carries over from one test to the next.
int TY6395Test::CopyCompare(int) { return CopyCompareRun(this, kData).Run(); }
int TY6395Test::CleanCopyCompare(int) { return CopyCompareRun(this, kClean).Run(); }

int LegacyCopyCompareStep(TY6395Test* t, int unused) { return t->CopyCompare(unused); }
int LegacyCleanCopyCompareStep(TY6395Test* t, int unused) { return t->CleanCopyCompare(unused); }
