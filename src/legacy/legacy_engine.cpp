/*
 * Runs one port's job or its whole MP sequence on a thread of its own and publishes the outcome.
 * Begin starts the thread, which clears the old results, runs the steps from a replaceable table
 * and then goes through a common ending for lamps, log, counters and display. Steps report by
 * return value and leave their details in Job, where StageCode says how far the run came and
 * ErrorCode is cleared only on success. Before that, BuildInitial or InitialWithPipes fills Job
 * from a template; the latter gives it image buffers of its own, which FreeBuffers releases. Ports
 * run side by side, so the shared report and the log are guarded by g_LogLock.
 */
#include "legacy/legacy_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "app/page_globals.h"
#include "app/test_report.h"
#include "device/drive_handle.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_result.h"
#include "legacy/legacy_steps.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"

namespace {

// Must hand out memory that delete[] can release, because FreeBuffers and the failure path of
// InitialWithPipes use it on these buffers. Null means no memory.
LegacyImageAllocator g_imageAllocator = nullptr;

uint8_t* AllocateImage(size_t bytes) {
    if (g_imageAllocator) return g_imageAllocator(bytes);
    return new (std::nothrow) uint8_t[bytes];
}

// A zero-terminated copy of a text field, bounded to the field (a full field has no terminator).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <size_t N>
void CopyText(char (&to)[N], const char (&from)[N]) {
    // Stops at N - 1 to leave room for the terminator, so a completely full source field loses its
    // last character. Bytes behind the terminator keep what the caller put there.
    const size_t n = strnlen(from, N - 1);
    memcpy(to, from, n);
    to[n] = 0;
}

// The four identity texts: cleared (the firmware version to blanks), then copied as terminated
// texts bounded to their fields, so a short firmware version keeps blanks after its terminator.
void CopyIdentityTexts(TY6395Job* to, const TY6395Job& from) {
    memset(to->SerialNumber, 0, sizeof(to->SerialNumber));
    memset(to->ModelName, 0, sizeof(to->ModelName));
    memset(to->VendorSpecific, 0, sizeof(to->VendorSpecific));
    memset(to->FirmwareVersion, ' ', sizeof(to->FirmwareVersion));
    CopyText(to->SerialNumber, from.SerialNumber);
    CopyText(to->ModelName, from.ModelName);
    CopyText(to->VendorSpecific, from.VendorSpecific);
    CopyText(to->FirmwareVersion, from.FirmwareVersion);
}

// Tester lamps of the board: pass, fail and busy (bytes 4, 5, 6). The result is not looked at.
void SendLamps(TY6395Test* t, uint8_t pass, uint8_t fail, uint8_t busy) {
    const uint8_t cdb[16] = {0xF1, 0x81, 0x01, 0x04, pass, fail, busy};
    SendCDBIn(t, cdb, nullptr, 0, 0);
}

// The jobs: their stage code and their steps. 1 when every step passed.
int RunJob(TY6395Test* t, const LegacySteps& s) {
    // Only the first flag found set is served, in the order of this chain. A failing step returns
    // at once, which keeps its error codes and the branch's StageCode for the ending.
    TY6395Job& j = t->Job;
    if (j.UpdateISPJob) {
        j.StageCode = 0xB9;
        if (!s.updateISP(t) || !s.cardReset(t) || !s.showIdentifyFields(t)) return 0;
        j.ErrorCode = 0;
        j.SubErrorCode = 0;
    } else if (j.ForceROMJob) {
        j.StageCode = 0xB8;
        // Cleared before the step, so the request is used up even if the step fails.
        g_ForceRomCode = 0;
        if (!s.forceROMCode(t)) return 0;
        j.ErrorCode = 0;
    } else if (j.ClearSMARTJob) {
        j.StageCode = 0xB1;
        if (!s.clearSMARTAndUnformat(t)) return 0;
        j.ErrorCode = 0;
    } else if (j.EraseSystemBlockJob) {
        j.StageCode = 0xB8;
        if (!s.eraseSystemBlock(t)) return 0;
        j.ErrorCode = 0;
    } else if (j.UpdateISPSerialJob) {
        j.StageCode = 0xB2;
        if (!s.updateISPSerialnumber(t) || !s.cardReset(t) || !s.deviceInitial(t)) return 0;
        t->ShowPortColumns();
        j.ErrorCode = 0;
        j.SubErrorCode = 0;
    } else if (j.QCOnlyJob) {
        j.StageCode = 0xB3;
        if (!s.qcProcedure(t)) return 0;
        j.ErrorCode = 0;
        j.QCPassed = 1;
    } else {  // DramTestJob
        j.StageCode = 0xB4;
        j.DramTestPassed = 0;
        j.DramFailKind = 0;
        const int ok = s.dramTest(t);
        // Cleared before the result is looked at, so a failed test does not leave the request
        // standing.
        g_DramTestRequested = 0;
        if (!ok) return 0;
        j.ErrorCode = 0;
        j.DramTestPassed = 1;
    }
    return 1;
}

bool AnyJob(const TY6395Job& j) {
    // Must name the same flags as RunJob. The last branch there has no test of its own, so a flag
    // added only here would start the DRAM test.
    return j.UpdateISPJob || j.ForceROMJob || j.ClearSMARTJob || j.EraseSystemBlockJob ||
           j.UpdateISPSerialJob || j.QCOnlyJob || j.DramTestJob;
}

// After the reset: the drive must come back and answer in ISP mode. Up to six passes of two
// device initials about 2 s apart.
int ResetBlock(TY6395Test* t, const LegacySteps& s) {
    TY6395Job& j = t->Job;
    // The result is not looked at; what counts is how the drive answers after the reset.
    s.deviceInitial(t);
    if (!s.resetCPU(t)) return 0;
    if (!s.testUnitReadyLoop(t)) {
        j.ItemCode = 0x21;
        return 0;
    }
    j.ItemCode = 0;
    t->SetPortStatus("Check ISP running");
    for (int pass = 0; pass < 6; ++pass) {
        // The first try needs both a successful initial and a running ISP; the second, after the
        // wait, goes by ISPRunning alone.
        if (s.deviceInitial(t) && j.ISPRunning == 1) return 1;
        mp::SleepMs(2000);
        s.deviceInitial(t);
        if (j.ISPRunning == 1) return 1;
        // The last pass gives up without its second wait. A drive that never comes up therefore
        // costs 11 waits of 2 s, 22 s in all, plus the time of the initials.
        if (pass == 5) {
            j.ErrorCode = LEGACY_RUN_ISP_FAIL;
            return 0;
        }
        mp::SleepMs(2000);
    }
    return 0;
}

// The MP sequence. 1 when the run reached its end.
int RunMP(TY6395Test* t, const LegacySteps& s) {
    TY6395Job& j = t->Job;
    // A step followed by the stop check: 1 to go on.
    const auto stopped = [t] { return t->CheckStop() == 1; };
    // The stage is stored before the step runs, so a failure keeps the stage it happened in. Steps
    // that call s directly run under the stage set last.
    const auto step = [&](int stage, auto fn) {
        j.StageCode = stage;
        return fn() != 0;
    };

    if (!step(2, [&] { return s.deviceInitial(t); })) return 0;
    if (j.DoCheckFlashMaker && !step(5, [&] { return s.checkFlashMaker(t); })) return 0;
    if (!j.SkipInitialStatus) t->SetPortStatus("Initial");
    if (g_AttachKind == ATTACH_TESTER_BOARD) SendLamps(t, 0, 0, 1);
    if (j.DoCheckRDT) {
        j.StageCode = 0xB5;
        // In this mode only the RDT check itself runs, on a tester board too. The other mode is
        // skipped on a tester board and adds the serial check, the optional ECC dump and the stop
        // check.
        if (j.RDTCheckMode) {
            if (!s.checkRDT(t, 1)) return 0;
        } else if (g_TesterBoardKind == 0) {
            if (!j.SkipSNCheck && !s.checkSN(t)) return 0;
            if (!s.checkRDT(t, 0)) return 0;
            if (j.DoDumpECCErrorBits && !s.dumpECCErrorBits(t)) return 0;
            if (stopped()) return 0;
        }
    }
    if (j.DoCheckLTS && g_TesterBoardKind == 0) {
        j.StageCode = 0xB6;
        if (!j.SkipSNCheck && !s.checkSN(t)) return 0;
        if (!s.checkLTS(t) || stopped()) return 0;
    }
    // Needs a running ISP; otherwise the step is passed over without an error.
    if (j.KeepIDTable && j.ISPRunning) {
        if (!step(0x7A, [&] { return s.keepIDTable(t); }) || stopped()) return 0;
    }
    if (j.DoPretest) {
        if (!step(0x30, [&] { return s.pretest(t); }) || stopped()) return 0;
        if (!step(0x31, [&] { return s.checkPretest(t); }) || stopped()) return 0;
    }
    // The drive is initialised again and the result ignored. The histogram then takes
    // BadBlockCount as it stands, so it must come after the steps that can still change it.
    j.StageCode = 3;
    s.deviceInitial(t);
    t->UpdateHistogram();
    // Not optional: every MP run that gets this far downloads the MPISP, whatever the flags say.
    if (!step(0x36, [&] { return s.downloadMPISP(t); })) return 0;
    if (j.DoIDTable) {
        if (!step(0x70, [&] { return s.writeIDTable(t); }) || stopped()) return 0;
    }
    // Any one of the three flags brings the full chain of CID, ISP download and reset. The order
    // matters: ResetBlock waits for the ISP that was just downloaded to run.
    if (j.DoWriteCID || j.DoRDTISP || j.DoLTSISP) {
        if (!step(0x40, [&] { return s.writeCID(t); })) return 0;
        if (!step(0x41, [&] { return s.downloadISP(t); }) || stopped()) return 0;
        if (!step(0x51, [&] { return ResetBlock(t, s); }) || stopped()) return 0;
    }
    // After a passed ResetBlock this is true. When that block was skipped, the capacity is
    // verified only if an ISP was already running. The AES pin check keeps stage 60h.
    if (j.ISPRunning) {
        if (!step(0x60, [&] { return s.verifyDiskSize(t); })) return 0;
        if (j.CheckAESPin == 1 && !s.checkAESPin(t)) return 0;
    }
    if (j.DoLTSISP && !step(0xB7, [&] { return s.saveOriginalBad(t); })) return 0;
    t->ShowPortColumns();
    // The table is written on any setup but checked only away from a tester board.
    if (j.DoIDTable && g_TesterBoardKind == 0) {
        if (!step(0x71, [&] { return s.checkIDTable(t); }) || stopped()) return 0;
    }
    if (j.DoCopyCompare) {
        // Covers both compares; the stage, 80h or 81h, tells them apart.
        j.ItemCode = 0x2A;
        if (!step(0x80, [&] { return s.copyCompare(t, 0); }) || stopped()) return 0;
        if (!j.SkipCleanCopyCompare) {
            if (!step(0x81, [&] { return s.cleanCopyCompare(t, 0); }) || stopped()) return 0;
        }
    }
    if (j.DoQC || j.DoQCAfterMP) {
        j.ItemCode = 0x2B;
        if (!step(0xD0, [&] { return s.qcProcedure(t); })) return 0;
    }
    if (j.DoFormat) {
        j.ItemCode = 0x2C;
        if (!step(0xA6, [&] { return s.format(t); }) || stopped()) return 0;
    }
    j.StageCode = 0xF0;
    // The only place where an MP run clears ErrorCode, so any return before it counts as a failure
    // only through the code its step or the stop check has set.
    j.ErrorCode = 0;
    j.ItemCode = 0;
    return 1;
}

// Runs once after every job and every ending of the MP run.
void EndBlock(TY6395Test* t) {
    TY6395Job& j = t->Job;
    bool boardCommands = true;
    if (j.ErrorCode == LEGACY_FORMAT_FAIL) {
        // The format step left the drive's volume changed: reach it again before the lamps.
        DriveHandle h = kInvalidDriveHandle;
        if (OpenPortDrive(j.PortNumber, &h, 0))
            j.DeviceHandle = h;
        else
            boardCommands = false;
    }
    if (boardCommands && g_AttachKind == ATTACH_TESTER_BOARD)
        SendLamps(t, j.ErrorCode == 0 ? 1 : 0, j.ErrorCode == 0 ? 0 : 1, 0);
    if (boardCommands && g_BoardPortNonZero && g_AttachKind == ATTACH_GENESYS_BRIDGE)
        t->StopUnit(j.DeviceHandle);
    // Must stay outside the lock below: AppendDailyLog takes g_LogLock itself, and a std::mutex
    // cannot be locked twice by one thread.
    if (g_SaveLogFile) t->AppendDailyLog();
    if (t->Timers) t->Timers->KillTimer(j.RowIndex + 3);
    {
        // Every port ending at the same moment counts here; no count may be lost.
        std::lock_guard<std::mutex> lock(g_LogLock);
        if (j.ErrorCode == 0) {
            ++g_TestReport.counts[0];
        } else {
            // The table is indexed directly by code and port, so values outside it are left out
            // here. Such a run still counts as failed in counts[1] and in the total, counts[2].
            if (j.ErrorCode > 0 && j.ErrorCode < kReportRows && j.PortNumber > 0 &&
                j.PortNumber < kReportColumns)
                ++g_TestReport.histogram[j.ErrorCode][j.PortNumber];
            ++g_TestReport.counts[1];
        }
        ++g_TestReport.counts[2];
    }
    t->ShowPortResult(j.ErrorCode, j.SubErrorCode);
    if (j.RowIndex >= 0 && j.RowIndex < 16) {
        // These two arrays receive the stage and the item, not ErrorCode and SubErrorCode, which
        // go to ShowPortResult.
        g_PortErrorCode[j.RowIndex] = j.StageCode;
        g_PortErrorSubCode[j.RowIndex] = j.ItemCode;
    }
    // Comes last, when the log, the counts and the port's result have been dealt with.
    j.Done = 1;
}

// The day's folder: "<ENABLELOGPATH>\\yyyymmdd", else "<program>\\Log file\\yyyymmdd", by the
// date the program started.
std::string DailyLogFolder(const mp::LocalDateTime& start) {
    // Going by the start date keeps a session that runs past midnight in one folder.
    const std::string day = LegacyText("%.4d%.2d%.2d", start.year, start.month, start.day);
    const std::string root = FieldText(g_ENABLELOGPATH);
    if (!root.empty()) return mp::DriveLetterPath(root + "\\" + day);
    return mp::ProgramPath("\\Log file\\" + day);
}

// One line of the log (written in text mode).
std::string DailyLogLine(const TY6395Job& job, const mp::LocalDateTime& now) {
    // The eighth value is a constant 0, and the error code is in hexadecimal without a prefix: A2h
    // appears as a2.
    return LegacyText("%s ; %.4d/%.2d/%.2d ; %.2d:%.2d:%.2d ; %d ; %d ; %x ; %s\n",
                      FieldText(job.ConfigName).c_str(), now.year, now.month, now.day, now.hour,
                      now.minute, now.second, job.BadBlockCount, 0,
                      static_cast<unsigned>(job.ErrorCode), FieldText(job.SerialNumber).c_str());
}

}  // namespace

void SetLegacyImageAllocator(LegacyImageAllocator allocator) { g_imageAllocator = allocator; }

int TY6395Thread(TY6395Test* t) {
    TY6395Job& j = t->Job;
    // One object can run again and again, so the results of the previous run are wiped before any
    // step can return early.
    j.ErrorCode = j.ErrorReason = j.SubErrorCode = j.StageCode = j.ItemCode = 0;
    j.CapacitySectors = j.BadBlockCount = j.FlashIdDumped = j.PretestBadExceeded = 0;
    j.QCPassed = j.DramTestPassed = 0;
    j.DramNotROM = j.DramFailKind = 0;
    mp::DebugOutput("Into TY6395 thread!!");
    const LegacySteps& steps = t->Steps ? *t->Steps : DefaultLegacySteps();
    // The return values are dropped: EndBlock judges the run by ErrorCode alone, and the thread
    // function returns 0 in either case.
    if (AnyJob(j))
        RunJob(t, steps);
    else
        RunMP(t, steps);
    EndBlock(t);
    return 0;
}

int TY6395Test::Begin() {
    // A thread that has finished but was not joined is still joinable, so it must be joined before
    // the next Begin; until then the call returns 0 and changes nothing.
    if (thread_.joinable()) return 0;
    // Has to come before the thread starts. Cleared afterwards, it could wipe out the Done of a
    // run that ended quickly.
    Job.Done = 0;
    const LegacySteps& steps = Steps ? *Steps : DefaultLegacySteps();
    if (g_UpdateTester)
        thread_ = std::thread(steps.updateTesterThread, this);
    else
        thread_ = std::thread(TY6395Thread, this);
    return 1;
}

int TY6395Test::BuildInitial(const TY6395Job& src, int port) {
    // Ports count from 1 and rows from 0. Only the fields listed here are taken over; everything
    // else in Job keeps its value, the image pointers included.
    Job.RowIndex = port - 1;
    Job.DeviceHandle = src.DeviceHandle;
    Job.UsbPipeMode = 0;
    Job.ReadPipe = nullptr;
    Job.WritePipe = nullptr;
    Job.UpdateISPJob = src.UpdateISPJob;
    Job.UpdateModelName = src.UpdateModelName;
    Job.UpdateVendorSpecific = src.UpdateVendorSpecific;
    Job.UpdateFirmwareVersion = src.UpdateFirmwareVersion;
    Job.UpdateSerialNumber = src.UpdateSerialNumber;
    Job.UpdateCID = src.UpdateCID;
    Job.SerialMode = src.SerialMode;
    CopyIdentityTexts(&Job, src);
    memcpy(Job.CIDBytes, src.CIDBytes, sizeof(Job.CIDBytes));
    return 1;
}

int TY6395Test::InitialWithPipes(const TY6395Job& src, int port) {
    // Every copy is allocated before anything changes, so a failed allocation leaves the object
    // as it was and keeps nothing.
    struct Copy {
        uint8_t* data = nullptr;
        int size = 0;
    };
    Copy shim, mpisp, isp, eeprom, sd;
    bool ok = true;
    const auto make = [&](Copy* c, const uint8_t* from, int fromSize, int size) {
        // A size of 0 is no failure: the copy stays null and ok stays true.
        if (size <= 0) return;
        c->data = AllocateImage(static_cast<size_t>(size));
        if (!c->data) {
            ok = false;
            return;
        }
        c->size = size;
        // Zeros fill whatever the source does not cover: a 5000-byte EEPROM image in a buffer of
        // 8192 ends in 3192 zeros. A longer source is cut to the buffer, and a null one gives all
        // zeros.
        memset(c->data, 0, static_cast<size_t>(size));
        if (from && fromSize > 0)
            memcpy(c->data, from, static_cast<size_t>(std::min(size, fromSize)));
    };
    if (g_ControllerIcVersion == 2423 || g_ControllerIcVersion == 2424)
        make(&shim, src.ShimImage, src.ShimImageSize, src.ShimImageSize);
    make(&mpisp, src.MPISPImage, src.MPISPImageSize, src.MPISPImageSize);
    make(&isp, src.ISPImage, src.ISPImageSize, src.ISPImageSize);
    // The tester's own images are needed only for a tester update, and the bridge mode selects
    // which: SD alone for 2, both for 1, otherwise EEPROM alone with the larger buffer.
    if (g_UpdateTester) {
        constexpr int kSdSize = 128 * 1024;
        if (g_BridgeIoMode == 2) {
            make(&sd, src.TesterSDImage, src.TesterSDSize, kSdSize);
        } else if (g_BridgeIoMode == 1) {
            make(&eeprom, src.TesterEepromImage, src.TesterEepromSize, 6144);
            make(&sd, src.TesterSDImage, src.TesterSDSize, kSdSize);
        } else {
            make(&eeprom, src.TesterEepromImage, src.TesterEepromSize, 8192);
        }
    }
    if (!ok) {
        // Copies that were never made are null, which delete[] accepts.
        for (Copy* c : {&shim, &mpisp, &isp, &eeprom, &sd}) delete[] c->data;
        mp::DebugOutput("Legacy engine: no memory for the firmware images");
        return 0;
    }

    // Brings in the whole settings part at once; the lines below then override single fields, so
    // they must stay after it. Image pointers are replaced without being released, so an object
    // used before needs FreeBuffers first.
    static_cast<TY6395Settings&>(Job) = src;
    Job.RowIndex = port - 1;
    Job.UpdateISPJob = 0;
    Job.DoQCAfterMP = 0;
    Job.TesterUpdateMode = 0;
    // These two buffers are not copied. Null pointers keep FreeBuffers from releasing memory that
    // belongs to src.
    Job.PretestBuffer = nullptr;
    Job.PretestBufferSize = 0;
    Job.DramTestBuffer = nullptr;
    Job.DramTestImageSize = 0;
    CopyIdentityTexts(&Job, src);
    memset(Job.SecondFirmwareVersion, ' ', sizeof(Job.SecondFirmwareVersion));
    memset(Job.ConfigName, 0, sizeof(Job.ConfigName));
    CopyText(Job.SecondFirmwareVersion, src.SecondFirmwareVersion);
    CopyText(Job.ConfigName, src.ConfigName);
    // The expected page is kept only for a QC that compares just the identify data.
    if (!src.QCIdentifyOnly) memset(Job.ExpectedIdentifyPage, 0, sizeof(Job.ExpectedIdentifyPage));
    Job.ShimImage = shim.data;
    Job.ShimImageSize = shim.data ? shim.size : 0;
    Job.MPISPImage = mpisp.data;
    Job.ISPImage = isp.data;
    Job.TesterEepromImage = eeprom.data;
    Job.TesterEepromSize = eeprom.size;
    Job.TesterSDImage = sd.data;
    Job.TesterSDSize = sd.size;
    return 1;
}

int TY6395Test::FreeBuffers() {
    // Also releases the pretest and DRAM-test buffers, so whoever fills those must allocate them
    // with new[]. Each pointer is nulled, which makes a second call harmless; the sizes keep their
    // old values, so test the pointer, not the size.
    for (uint8_t** p : {&Job.ISPImage, &Job.MPISPImage, &Job.ShimImage, &Job.PretestBuffer,
                        &Job.TesterEepromImage, &Job.TesterSDImage, &Job.DramTestBuffer}) {
        delete[] * p;
        *p = nullptr;
    }
    return 1;
}

int TY6395Test::CheckStop() {
    // The request is not cleared here, so later checks stop as well. The timeout code replaces any
    // earlier ErrorCode.
    if (!Job.StopRequest) return 0;
    Job.ErrorCode = LEGACY_TIMEOUT_FAIL;
    return 1;
}

int TY6395Test::UpdateHistogram() {
    // Rounds up to groups of five: 0 bad blocks go to bin 0, 1 to 5 to bin 1, 6 to 10 to bin 2,
    // and from 71 on all land in bin 15.
    int bin = Job.BadBlockCount / 5 + (Job.BadBlockCount % 5 ? 1 : 0);
    bin = std::clamp(bin, 0, 15);
    std::lock_guard<std::mutex> lock(g_LogLock);
    ++g_TestReport.badBlockBins[bin];
    return 1;
}

int TY6395Test::StopUnit(DriveHandle handle) {
    // Pads the given bytes with zeros to a full 16-byte command, sent on the handle passed in
    // rather than the one in Job.
    const auto send = [handle](std::initializer_list<uint8_t> bytes) {
        uint8_t cdb[16] = {};
        std::copy(bytes.begin(), bytes.end(), cdb);
        return SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, handle, nullptr, 0, cdb);
    };
    if (g_AttachKind == ATTACH_TESTER_BOARD) {
        // The eject's result is ignored; the caller gets that of the second command.
        send({0x1B, 0, 0, 0, 0x02});  // eject
        return send({0xF0, 0x84});
    }
    if (g_AttachKind == ATTACH_GENESYS_BRIDGE) return send({0x1B, 0, 0, 0, 0x00});
    // Any other kind of attachment gets no command, and 0 is returned.
    return 0;
}

int TY6395Test::AppendDailyLog() {
    const std::string folder = DailyLogFolder(g_AppStartTime);
    // The configuration name comes from outside: it names a file in the day's folder only.
    std::string name;
    // The field size goes along because a full ConfigName has no terminator.
    if (!LegacyFileName(Job.ConfigName, sizeof(Job.ConfigName), &name)) {
        mp::DebugOutput("Legacy daily log: configuration name \"" + FieldText(Job.ConfigName) +
                        "\" names no file");
        return 1;
    }
    const std::string path = folder + "/" + name + "_All.txt";
    const std::string line = DailyLogLine(Job, mp::LocalNow());
    // Held over both the folder and the append, so that ports ending together do not mix their
    // records. The line is built beforehand to keep the lock short.
    std::lock_guard<std::mutex> lock(g_LogLock);
    if (!mp::MakeFolder(folder) || !AppendLegacyTextRecord(path, line))
        mp::DebugOutput("Legacy daily log: cannot open " + path);
    // Logging trouble goes only to the debug output and does not change the port's result.
    return 1;
}
