// The copy-compare test (STEP 9): patterns written through the drive's normal sector interface
// from LBA 0, read back and compared byte by byte. CopyCompare runs the configured schedule of
// patterns; CleanCopyCompare then overwrites the same stretch once with zeros and checks it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "config/config_file.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/sector_io.h"
#include "engine/engine_steps.h"
#include "engine/copy_compare_patterns.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/msvc_rand.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/ui_bridge.h"

namespace {

constexpr uint32_t kTransferTimeoutSeconds = 30;
constexpr int kTransferAttempts = 6;  // the first attempt and 5 retries
constexpr int64_t kSectorsPer10MB = 20480;
constexpr uint32_t kPassWaitMs = 1000;

// The texts of one of the two steps. The two spellings of the random-order compare failure are
// the system's own.
struct CopyCompareTexts {
    const char* status;
    const char* log;
    const char* sequentialWrite;
    const char* sequentialRead;
    const char* randomWrite;
    const char* randomRead;
    const char* writeFail;
    const char* readFail;
    const char* sequentialCompareFail;
    const char* randomCompareFail;
};

constexpr CopyCompareTexts kCopyTexts = {
    "Copy Compare",
    "[Copy Compare]: Start\r\n",
    "CopyCompare [ Write ( %3d %% )]",
    "CopyCompare [ Read( %3d %% )]",
    "CopyCompare [ Write( %3d %% )]",
    "CopyCompare [ Read( %3d %% )]",
    "CopyCompare Write Fail!",
    "CopyCompare Read Fail!",
    "CopyCompare Compare Fail!",
    "CopyCompare Compare Fail!",
};

constexpr CopyCompareTexts kCleanTexts = {
    "Clean Copy Compare",
    "[Clean Copy Compare]: Start\r\n",
    "Clean CopyCompare [ Write ( %3d %% )]",
    "Clean CopyCompare [ Read( %3d %% )]",
    "Clean CopyCompare [ Write( %3d %% )]",
    "Clean CopyCompare [ Read( %3d %% )]",
    "Clean CopyCompare Write Fail!",
    "Clean CopyCompare Read Fail!",
    "Clean CopyCompare Compare Fail!",
    "Clear CopyCompare Compare Fail!",
};

template <typename T>
std::unique_ptr<T[]> Allocate(uint64_t count) {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

// Sectors per transfer, 0 when the setting is out of range (the settings check then refuses
// the step before the buffers are used).
uint32_t ValidSectorCount(int setting) {
    return InBound(kCopyCompareSectorsBound, setting) ? static_cast<uint32_t>(setting) : 0;
}

enum class Outcome { kOk, kFail };

class CopyCompareRun {
public:
    CopyCompareRun(TYXTest* engine, const CopyCompareTexts& texts, bool clean)
        : e_(engine),
          set_(engine->setting),
          texts_(texts),
          clean_(clean),
          sectors_(ValidSectorCount(set_.ccSectorsPerTransfer)),
          bufferBytes_(static_cast<size_t>(sectors_) * 512) {}

    int Run() {
        ShowStepStatus(e_, texts_.status);
        e_->subCode = SUB_NONE;
        e_->errorClass = ERRCLASS_NONE;
        WritePortLog(e_->logFile, texts_.log, strlen(texts_.log));

        FlashInfoReply info;
        int errorClass = ERRCLASS_NONE;
        if (!ReadFlashInfoReply(e_, info.bytes, &errorClass)) {
            e_->errorClass = errorClass;
            return Fail(SUB_READ_FLASH_ID);
        }
        const int64_t capacity = static_cast<int64_t>(info.CapacitySectors(true));
        span_ = set_.ccSpanType == 0 ? capacity * set_.ccPercent / 100
                                     : static_cast<int64_t>(set_.ccTenMBUnits) * kSectorsPer10MB;
        if (clean_ && span_ == 0) return 1;
        if (!CheckSettings()) return 0;
        // A span the drive does not hold would only fail at its end, after hours of transfers.
        if (span_ < 0 || span_ > capacity) return Fail(SUB_CC_LBA_COUNT);

        // CopyCompare runs one pass per schedule character; CleanCopyCompare runs one pass that
        // prepares the first character's pattern and then writes zeros.
        const std::string& schedule = set_.ccSchedule;
        const std::string prepared = clean_ ? schedule.substr(0, 1) : schedule;
        set_.ccMismatchCount = 0;

        pattern_ = Allocate<uint8_t>(bufferBytes_);
        read_ = Allocate<uint8_t>(bufferBytes_);
        if (!pattern_ || !read_) return Fail(SUB_ALLOC_RW_BUFFER);

        if (clean_) {
            if (RunPass(prepared.empty() ? '\0' : prepared[0]) != Outcome::kOk) return 0;
            return EndOfPass() ? 1 : Verdict(true);
        }
        for (char c : schedule) {
            if (RunPass(c) != Outcome::kOk) return 0;
            if (EndOfPass()) return 1;
        }
        return Verdict(!schedule.empty());
    }

private:
    int Fail(int subCode) {
        e_->subCode = subCode;
        return 0;
    }

    // Settings that would hang the fill of a pattern, divide by zero or write a pattern nobody
    // asked for are refused before anything is transferred, by the same check Start made.
    bool CheckSettings() {
        CopyCompareInput in;
        in.spanType = set_.ccSpanType;
        in.percent = set_.ccPercent;
        in.tenMbUnits = set_.ccTenMBUnits;
        in.sectorsPerTransfer = set_.ccSectorsPerTransfer;
        in.schedule = set_.ccSchedule;
        const int listed = std::clamp(set_.ccPatternCount, 0, 16);
        in.patterns.assign(set_.ccPatternTable, set_.ccPatternTable + listed);
        for (int i = 0; i < 3; ++i) in.files[i] = FileName(i);
        switch (CheckCopyCompareInput(in).fault) {
            case CopyCompareFault::kNone:
                return true;
            case CopyCompareFault::kSpan:
                return Fail(SUB_CC_LBA_COUNT);
            case CopyCompareFault::kPattern:
                return Fail(SUB_CC_PATTERN);
            case CopyCompareFault::kFileMissing:
                return Fail(SUB_OPEN_CUSTOM_FILE);
            case CopyCompareFault::kFileEmpty:
                return Fail(SUB_CC_EMPTY_FILE);
        }
        return Fail(SUB_CC_PATTERN);
    }

    std::string FileName(int index) const {
        const char* keys[] = {"Customize1", "Customize2", "Customize3"};
        return mp::ProfileString(e_->configPath, "CopyCmpPattern", keys[index], "", 255);
    }

    Outcome RunPass(char c) {
        mp::SleepMs(kPassWaitMs);
        passMismatches_ = 0;
        memset(pattern_.get(), 0, bufferBytes_);
        if (c != '\0' && !PreparePattern(c)) return Outcome::kFail;
        if (clean_) memset(pattern_.get(), 0, bufferBytes_);
        return set_.ccRandom ? RandomOrder() : SequentialOrder();
    }

    // True when the step ends here with success (fail mode 2 and a clean pass).
    bool EndOfPass() {
        if (set_.ccFailMode == 1) {
            set_.ccMismatchCount =
                static_cast<int>(static_cast<unsigned>(set_.ccMismatchCount) + passMismatches_);
        } else if (set_.ccFailMode == 2 && passMismatches_ == 0) {
            set_.ccMismatchCount = 0;
            return true;
        }
        return false;
    }

    // After the last pass. Fail mode 2 comes here only when no pass was clean: a drive that
    // differed in every pass fails rather than passes.
    int Verdict(bool passesRan) {
        if (set_.ccFailMode == 1 && set_.ccMismatchCount != 0) return Fail(SUB_COMPARE_N_BYTES);
        if (set_.ccFailMode == 2 && passesRan) return Fail(SUB_COMPARE_N_BYTES);
        return 1;
    }

    bool PreparePattern(char c) {
        uint8_t* p = pattern_.get();
        if (c == '0') {
            if (set_.ccPatternTable[0] == kPatternAllBytes)
                for (size_t i = 0; i < bufferBytes_; ++i) p[i] = static_cast<uint8_t>(i);
            return true;
        }
        const int entry = CopyCompareFillEntry(c);
        if (entry >= 0) {
            memset(p, set_.ccPatternTable[entry] & 0xFF, bufferBytes_);
            return true;
        }
        const int file = CopyComparePatternFileIndex(c);
        return file < 0 || LoadPatternFile(file);
    }

    // Only the first buffer's worth of a long file is used; a short one is repeated, the last
    // copy cut off at the end of the buffer. The file is read again for every pass.
    bool LoadPatternFile(int index) {
        FILE* f = fopen(CopyComparePatternFilePath(FileName(index)).c_str(), "rb");
        struct stat st;
        if (f == nullptr || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
            if (f != nullptr) fclose(f);
            return Fail(SUB_OPEN_CUSTOM_FILE);
        }
        const size_t length = std::min(static_cast<size_t>(st.st_size), bufferBytes_);
        auto data = Allocate<uint8_t>(length);
        if (!data) {
            fclose(f);
            return Fail(SUB_ALLOC_CUSTOM_BUFFER);
        }
        const size_t got = fread(data.get(), 1, length, f);
        fclose(f);
        if (got == 0) return Fail(length == 0 ? SUB_CC_EMPTY_FILE : SUB_OPEN_CUSTOM_FILE);
        for (size_t at = 0; at < bufferBytes_; at += got)
            memcpy(pattern_.get() + at, data.get(), std::min(got, bufferBytes_ - at));
        return true;
    }

    Outcome SequentialOrder() {
        const int64_t s = sectors_;
        for (int64_t o = 0; o < span_; o += s) {
            const uint32_t count = static_cast<uint32_t>(std::min(s, span_ - o));
            if (Transfer(true, o, count, texts_.sequentialWrite, o * 100 / span_) != Outcome::kOk)
                return Outcome::kFail;
        }
        for (int64_t o = 0; o < span_; o += s) {
            const uint32_t count = static_cast<uint32_t>(std::min(s, span_ - o));
            if (Transfer(false, o, count, texts_.sequentialRead, o * 100 / span_) != Outcome::kOk ||
                Compare(count, texts_.sequentialCompareFail) != Outcome::kOk)
                return Outcome::kFail;
        }
        return Outcome::kOk;
    }

    // Chunks in the order the run-time library's generator draws them; chunks may repeat and
    // others may not be drawn. The generator is the engine thread's own, so every run draws the
    // same order and CleanCopyCompare continues the sequence. The read phase draws the write
    // phase's order again from the same generator state, so no table of chunk numbers is kept
    // and the step's memory does not grow with the span.
    Outcome RandomOrder() {
        const int64_t s = sectors_;
        const int64_t n = span_ / s + (span_ % s != 0 ? 1 : 0);
        if (n <= 0) return Outcome::kOk;
        const auto countOf = [&](int64_t c) {
            return static_cast<uint32_t>(c == n - 1 && span_ % s != 0 ? span_ % s : s);
        };
        const uint32_t orderStart = mp::ThreadRandState();
        for (int64_t i = 0; i < n; ++i) {
            const int64_t c = mp::ThreadRand() % n;
            Stamp(c);
            if (Transfer(true, c * s, countOf(c), texts_.randomWrite, i * 100 / n) !=
                Outcome::kOk) {
                // The generator ends where a whole drawn order would leave it.
                for (++i; i < n; ++i) mp::ThreadRand();
                return Outcome::kFail;
            }
        }
        const uint32_t orderEnd = mp::ThreadRandState();
        mp::SetThreadRandState(orderStart);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t c = mp::ThreadRand() % n;
            Stamp(c);
            if (Transfer(false, c * s, countOf(c), texts_.randomRead, i * 100 / n) !=
                    Outcome::kOk ||
                Compare(countOf(c), texts_.randomCompareFail) != Outcome::kOk) {
                mp::SetThreadRandState(orderEnd);
                return Outcome::kFail;
            }
        }
        return Outcome::kOk;
    }

    // Bytes 508..511 of every sector of the pattern hold the low 32 bits of its LBA, big-endian,
    // so that a drive that returns another chunk's data fails the compare.
    void Stamp(int64_t chunk) {
        for (uint32_t k = 0; k < sectors_; ++k) {
            const uint32_t lba = static_cast<uint32_t>(chunk * sectors_ + k);
            uint8_t* p = pattern_.get() + k * 512 + 508;
            p[0] = static_cast<uint8_t>(lba >> 24);
            p[1] = static_cast<uint8_t>(lba >> 16);
            p[2] = static_cast<uint8_t>(lba >> 8);
            p[3] = static_cast<uint8_t>(lba);
        }
    }

    Outcome Transfer(bool write, int64_t lba, uint32_t count, const char* progress,
                     int64_t percent) {
        const uint32_t low = static_cast<uint32_t>(lba), high = static_cast<uint32_t>(lba >> 32);
        TransportStatus status = {};
        for (int attempt = 0; attempt < kTransferAttempts; ++attempt) {
            if (CheckStopRequest(e_)) return Outcome::kFail;
            if (!write) FillUnlikeExpected(count);
            const int ok = write ? WriteLBA(&status, set_.drive, low, high, pattern_.get(),
                                            count * 512, kTransferTimeoutSeconds, e_->transportType)
                                 : ReadLBA(&status, set_.drive, low, high, read_.get(), count * 512,
                                           kTransferTimeoutSeconds, e_->transportType);
            ShowProgress(progress, percent);
            if (ok) return Outcome::kOk;
            // A drive that timed out or went away will not answer a retry; the clean-up pass
            // tries every time regardless.
            if (!clean_ && IsFinalError(status.lastError)) break;
        }
        e_->errorClass = status.errorClass;
        mp::DebugOutput(write ? texts_.writeFail : texts_.readFail);
        Fail(write ? SUB_WRITE : SUB_READ);
        return Outcome::kFail;
    }

    // Before every read the buffer holds the complement of what the drive should return, so a
    // byte the drive never sent can never compare equal.
    void FillUnlikeExpected(uint32_t count) {
        // Whole sectors, so eight bytes at a time: a byte-wise loop here cost more than the
        // transfer and the compare together.
        const size_t words = static_cast<size_t>(count) * 512 / sizeof(uint64_t);
        const uint8_t* from = pattern_.get();
        uint8_t* to = read_.get();
        for (size_t i = 0; i < words; ++i) {
            uint64_t w;
            memcpy(&w, from + i * sizeof w, sizeof w);
            w = ~w;
            memcpy(to + i * sizeof w, &w, sizeof w);
        }
    }

    Outcome Compare(uint32_t count, const char* failText) {
        const size_t bytes = static_cast<size_t>(count) * 512;
        const uint8_t* got = read_.get();
        const uint8_t* want = pattern_.get();
        if (memcmp(got, want, bytes) == 0) return Outcome::kOk;
        if (set_.ccFailMode == 0) {
            mp::DebugOutput(failText);
            Fail(SUB_COMPARE);
            return Outcome::kFail;
        }
        for (size_t i = 0; i < bytes; ++i) passMismatches_ += got[i] != want[i];
        return Outcome::kOk;
    }

    // The list sees a progress text only when it changed: at most one update per percent.
    void ShowProgress(const char* format, int64_t percent) {
        char text[128];
        snprintf(text, sizeof text, format, static_cast<int>(percent));
        if (strcmp(text, lastProgress_) == 0) return;
        memcpy(lastProgress_, text, sizeof text);
        const int column = g_ListColumnIndex[COL_STATUS];
        if (column > 0 && e_->portList != nullptr) {
            e_->portList->SetCellTextColor(BLACK, set_.row, column);
            e_->portList->SetCellText(set_.row, column, text);
        }
    }

    TYXTest* e_;
    PortTestSetting& set_;
    const CopyCompareTexts& texts_;
    const bool clean_;
    const uint32_t sectors_;
    const size_t bufferBytes_;
    int64_t span_ = 0;
    std::unique_ptr<uint8_t[]> pattern_, read_;
    unsigned passMismatches_ = 0;
    char lastProgress_[128] = {};
};

}  // namespace

int CopyCompare(TYXTest* engine) { return CopyCompareRun(engine, kCopyTexts, false).Run(); }

int CleanCopyCompare(TYXTest* engine) { return CopyCompareRun(engine, kCleanTexts, true).Run(); }
