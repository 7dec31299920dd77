// The normal production sequence (signed-firmware mode off): one of four job kinds on the
// port's drive, stopping at the first failing step, always ending with the common end.
#include <cstring>

#include "device/device_tables.h"
#include "device/flash_info.h"
#include "device/switch_block.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/message_sink.h"

namespace {

// Called by RunJob at the end of a job that succeeded. The step code is overwritten here, so it
// must come after the last step that can fail; on failure the code of the failing step stays in
// place.
void Pass(TYXTest* e) {
    e->stepCode = STEP_PASS;
    e->subCode = 0;
    e->report.resultState = STAGE_PASSED;
}

void Log(TYXTest* e, const char* text) { WritePortLog(e->logFile, text, strlen(text)); }

// Drives that carry another product's format are converted by the pretest-interface library
// before the pretest stage. 1 to go on, 0 when the run ends here.
int ConvertFlashInfo(TYXTest* e) {
    // The stages are called through the port's step table, not directly, so the sequence depends
    // only on their return values and on what they leave in the engine record.
    const EngineSteps& s = *e->steps;
    FlashInfoReply reply = {};
    int errorClass = 0;
    if (!s.readFlashInfo(e, reply.bytes, &errorClass)) {
        e->stepCode = STEP_CONVERT_READ_INFO;
        e->errorClass = errorClass;
        return 0;
    }
    // Must come before runPretestDll: RunPretestIFDll takes the flash IDs and the channel and chip
    // counts from savedFlashInfo, which the caller has just zeroed.
    memcpy(e->savedFlashInfo, reply.bytes, sizeof reply.bytes);

    e->stepCode = STEP_DL_MPISP;
    if (!s.dlMpIsp(e)) {
        s.forceToRom(e);
        return 0;
    }
    // No step code is set here because RunPretestIFDll sets its own, and a different one when the
    // library's script faults. On failure the drive is sent back to ROM code, and the run ends
    // whatever that call returns.
    if (!s.runPretestDll(e, 1)) {
        s.forceToRom(e);
        return 0;
    }
    if (!s.readFlashInfo(e, reply.bytes, &errorClass)) {
        e->stepCode = STEP_CONVERT_READ_INFO;
        e->errorClass = errorClass;
        return 0;
    }
    // The information is read a second time to see which mode the drive is in after the library
    // ran. ROM mode here counts as a failed conversion.
    if (reply.FirmwareMode() == FW_MODE_ROM) {
        e->stepCode = STEP_CONVERT_STILL_ROM;
        return 0;
    }
    // On success the drive is left in ROM code, and here, unlike on the failure paths above, a
    // failure to get there ends the run.
    if (!s.forceToRom(e)) {
        e->stepCode = STEP_CONVERT_FORCE_ROM;
        return 0;
    }
    return 1;
}

// Rows from the flash checks to STEP 8-1 and the copy-compare stage of a full production run.
// 1 when every stage that runs passed.
int RunProduction(TYXTest* e) {
    const EngineSteps& s = *e->steps;
    const PortTestSetting& set = e->setting;
    MpResultHeader& r = e->report;

    // The pattern for the stages below: set stepCode, call the step, return 0 on failure. The code
    // must be set before the call, since an early return leaves it as the record of where the run
    // stopped. A stage state likewise stays at STAGE_STARTED unless its stage gets through.
    e->stepCode = STEP_COMPARE_FLASH_ID;
    if (!s.compareFlashId(e)) return 0;
    if (!set.skipCEBalance) {
        e->stepCode = STEP_CE_BALANCE;
        if (!s.checkCeBalance(e)) return 0;
    }
    if (set.checkRdtOn) {
        WriteStepBanner(e, "0-0");
        Log(e, "Check RDT. \r\n");
        e->stepCode = STEP_CHECK_RDT;
        if (!s.checkRdt(e)) return 0;
        if (CheckStopRequest(e)) return 0;
    }

    // Cleared even when the conversion is skipped, so IDs of an earlier run cannot remain in the
    // table.
    memset(e->savedFlashInfo, 0, sizeof e->savedFlashInfo);
    if (g_ENABLECONVERTUFDINFO && set.pretestOption != 2) {
        if (!ConvertFlashInfo(e)) return 0;
    }

    if (set.pretestOn) {
        r.stepStates[STATE_PRETEST] = STAGE_STARTED;
        WriteStepBanner(e, "1");
        Log(e, "TY7300 Force to RomCode first. \r\n");
        e->stepCode = STEP_FORCE_ROM;
        // The order is fixed: ROM code, Shim, MP package, then the pretest, whose verdict
        // CheckPretest accepts only while the MP package is running.
        if (!s.forceToRom(e)) return 0;
        WriteStepBanner(e, "2");
        Log(e, "Download Shim7300.bin \r\n");
        e->stepCode = STEP_DL_SHIM;
        if (!s.dlShim(e)) return 0;
        if (CheckStopRequest(e)) return 0;
        WriteStepBanner(e, "3");
        Log(e, "Download MP7300.bin \r\n");
        e->stepCode = STEP_DL_MP_PACKAGE;
        if (!s.dlMpPackage(e)) return 0;
        if (!e->intelL06B) {
            e->stepCode = STEP_CHECK_FLASH_ID_CHANGE;
            if (!s.checkFlashIdChange(e)) return 0;
        }
        WriteStepBanner(e, "4");
        Log(e, "Run Pretest \r\n");
        e->stepCode = STEP_RUN_PRETEST;
        if (!s.runPretest(e)) return 0;
        r.stepStates[STATE_PRETEST] = STAGE_PASSED;
        r.stepStates[STATE_CHECK_PRETEST] = STAGE_STARTED;
        // The first point where a stop made during the pretest is noticed. STATE_CHECK_PRETEST is
        // already STAGE_STARTED by then, so a stopped run shows the check as begun but not passed.
        if (CheckStopRequest(e)) return 0;
        WriteStepBanner(e, "5");
        Log(e, "Check Pretest \r\n");
        e->stepCode = STEP_CHECK_PRETEST;
        if (!s.checkPretest(e)) return 0;
        r.stepStates[STATE_CHECK_PRETEST] = STAGE_PASSED;
    }

    if (set.ispDownloadOn) {
        r.stepStates[STATE_ISP_DOWNLOAD] = STAGE_STARTED;
        e->stepCode = STEP_DL_ISP;
        // A drive still in ROM code (or one whose mode cannot be read) needs the Shim and the
        // MP package first when the pretest stage did not load them.
        if (s.getFirmwareMode(e) == FW_MODE_ROM && !set.pretestOn) {
            // stepCode is not changed for these two downloads, so this function leaves STEP_DL_ISP
            // in place if either fails.
            WriteStepBanner(e, "6.a");
            Log(e, "Download Shim7300.bin \r\n");
            if (!s.dlShim(e)) return 0;
            if (CheckStopRequest(e)) return 0;
            WriteStepBanner(e, "6.b");
            Log(e, "Download MP7300.bin \r\n");
            if (!s.dlMpPackage(e)) return 0;
            WriteStepBanner(e, "6.c");
        } else {
            WriteStepBanner(e, "6");
        }
        Log(e, "Download ISP7300.bin \r\n");
        if (CheckStopRequest(e)) return 0;
        if (!s.dlIsp(e)) return 0;
        r.stepStates[STATE_ISP_DOWNLOAD] = STAGE_PASSED;
        r.stepStates[STATE_CHECK_ISP_DOWNLOAD] = STAGE_STARTED;

        Log(e, "Check Download ISP7300.bin Status \r\n");
        e->stepCode = STEP_CHECK_DL_ISP;
        if (!s.checkIspDownload(e)) return 0;
        r.stepStates[STATE_CHECK_ISP_DOWNLOAD] = STAGE_PASSED;

        if (set.eFuseOn) {
            WriteStepBanner(e, "6-1");
            Log(e, "Program eFuse \r\n");
            e->stepCode = STEP_PROGRAM_EFUSE;
            if (!s.programEfuse(e)) return 0;
            if (CheckStopRequest(e)) return 0;
        }
        WriteStepBanner(e, "7");
        Log(e, "Reset CPU \r\n");
        e->stepCode = STEP_RESET_CPU;
        if (!s.resetCpu(e)) return 0;
        if (CheckStopRequest(e)) return 0;
        WriteStepBanner(e, "7-1");
        Log(e, "Reset CPU \r\n");
        e->stepCode = STEP_RUN_ISP;
        if (!s.checkIspRunning(e)) return 0;
        if (CheckStopRequest(e)) return 0;
        // The PSID update is sent only when the drive reports exactly FW_MODE_ISP; in another mode
        // it is skipped without failing the run.
        if (s.getFirmwareMode(e) == FW_MODE_ISP) {
            if (!s.updatePsidMsid(e)) return 0;
        }
        if (e->ppidOn && e->ispImageKind != 1) {
            e->stepCode = STEP_WRITE_PPID;
            r.ppidState = STAGE_STARTED;
            if (!s.writePpid(e)) return 0;
            r.ppidState = STAGE_PASSED;
        }
    }

    // Runs even with the pretest and the ISP download both switched off, so a run always reads the
    // device information before copy compare.
    WriteStepBanner(e, "8");
    Log(e, "Get Device information \r\n");
    e->stepCode = STEP_GET_DEVICE_INFO;
    if (!s.getDeviceInfo(e)) return 0;
    // STEP 7-1 has just confirmed the ISP running: a device information reply in another mode
    // is not believed, and never lets the size check be skipped.
    if (set.ispDownloadOn && e->deviceInfoMode != RunningIspMode(e)) {
        e->subCode = SUB_NOT_ISP_MODE;
        return 0;
    }
    if (CheckStopRequest(e)) return 0;
    if (e->deviceInfoMode == FW_MODE_ISP || e->deviceInfoMode == FW_MODE_ISP_ALT) {
        WriteStepBanner(e, "8-1");
        Log(e, "Verify Disk Size \r\n");
        e->stepCode = STEP_VERIFY_DISK_SIZE;
        if (!s.verifyDiskSize(e)) return 0;
        if (CheckStopRequest(e)) return 0;
    }

    // Compare and clean-up have separate states: if the clean-up fails, the report still shows the
    // compare as passed.
    if (set.copyCompareOn) {
        r.stepStates[STATE_COPY_COMPARE] = STAGE_STARTED;
        WriteStepBanner(e, "9");
        Log(e, "Copy Compare \r\n");
        e->stepCode = STEP_COPY_COMPARE;
        if (!s.copyCompare(e)) return 0;
        r.stepStates[STATE_COPY_COMPARE] = STAGE_PASSED;
        if (CheckStopRequest(e)) return 0;
        e->stepCode = STEP_CLEAN_COPY_COMPARE;
        r.stepStates[STATE_CLEAN_COPY_COMPARE] = STAGE_STARTED;
        if (!s.cleanCopyCompare(e)) return 0;
        r.stepStates[STATE_CLEAN_COPY_COMPARE] = STAGE_PASSED;
        if (CheckStopRequest(e)) return 0;
    }
    return 1;
}

// STEP 10; in a QC-only run also the device information and the disk size, under the QC code.
int RunQcStage(TYXTest* e) {
    const EngineSteps& s = *e->steps;
    MpResultHeader& r = e->report;
    // Returning 1 means nothing to do, so RunJob carries on to the pass.
    if (!e->setting.qcOn && !e->qcOnly) return 1;
    r.stepStates[STATE_QC] = STAGE_STARTED;
    WriteStepBanner(e, "10");
    Log(e, "QC \r\n");
    e->stepCode = STEP_QC;
    if (!s.qcProcedure(e)) return 0;
    r.stepStates[STATE_QC] = STAGE_PASSED;
    if (CheckStopRequest(e)) return 0;
    // A full run has already done these checks in STEP 8. The QC state was set to passed above, so
    // a failure here puts it back to STAGE_STARTED; otherwise the report would show a passed QC
    // for a failed run.
    if (e->qcOnly) {
        if (!s.getDeviceInfo(e) || !s.verifyDiskSize(e)) {
            r.stepStates[STATE_QC] = STAGE_STARTED;
            return 0;
        }
    }
    return 1;
}

void RunJob(TYXTest* e) {
    // The job kinds are tested in order and the first match wins: with both eraseSystemBlockMode
    // and clearSmartMode set, only the erase runs. Each failure returns without Pass, leaving the
    // step code for the common end.
    const EngineSteps& s = *e->steps;
    if (e->eraseSystemBlockMode) {
        e->stepCode = STEP_ERASE_SYSTEM_BLOCK;
        const int ok = s.eraseSystemBlock(e);
        // The capacity text is set whether or not the erase worked; only Pass depends on the
        // result.
        s.setCapacityText(e);
        if (ok) Pass(e);
        return;
    }
    if (e->clearSmartMode) {
        e->stepCode = STEP_CLEAR_SMART;
        const int ok = s.clearSmart(e);
        s.setCapacityText(e);
        if (ok) Pass(e);
        return;
    }
    // A changer job skips production and QC. With both modes on, the ID table is updated before
    // the PSID, and one read and size check covers both. When initCardWithSNChanger is set, the
    // changer flags do not end the job here and it goes on as a normal run.
    if ((e->snChangerMode == 1 || e->psidChangerMode == 1) && e->initCardWithSNChanger == 0) {
        e->stepCode = STEP_SN_CHANGER;
        if (e->snChangerMode == 1 && !s.updateIdTable(e)) return;
        e->stepCode = STEP_PSID_CHANGER;
        if (e->psidChangerMode == 1 && !s.updatePsidMsid(e)) return;
        if (!s.getDeviceInfo(e) || !s.verifyDiskSize(e)) return;
        s.setCapacityText(e);
        Pass(e);
        return;
    }
    if (!e->qcOnly && !RunProduction(e)) return;
    if (!RunQcStage(e)) return;
    s.setCapacityText(e);
    Pass(e);
}

}  // namespace

// With logging off this succeeds and leaves logFile alone, as WritePortLog does not look at the
// handle then. With logging on, a log that cannot be created ends the run before the drive is
// touched by any step.
int OpenRunPortLog(TYXTest* e) {
    if (!g_ENDEBUGLOG) return 1;
    e->stepCode = STEP_CREATE_LOG;
    e->logFile = CreatePortLog(e->toolFolder, e->setting.port);
    return e->logFile != kInvalidPortLog;
}

// The return value is 0 on both paths and says nothing about the outcome, which is in the step
// code and the report. ResetTestResult comes first so that it cannot wipe what the later calls
// record, and both paths go through EngineCommonEnd.
int TY7300Thread(TYXTest* e) {
    ResetTestResult(e);
    if (!OpenRunPortLog(e)) {
        EngineCommonEnd(e);
        return 0;
    }
    Log(e, "Start to TY7300 thread !!\r\n");
    mp::DebugOutput("Into TY7300 Thread!!");
    ShowStepStatus(e, "Initial");
    // The result of the tester start is not looked at, so it does not decide whether the job runs.
    if (g_AttachKind == ATTACH_TESTER_BOARD) e->steps->sendTesterStart(e);
    RunJob(e);
    EngineCommonEnd(e);
    return 0;
}

// The table is filled by position, so the order must match the members of EngineSteps. Many
// entries share one signature, and swapping two of those would still compile but run the wrong
// step. The table is built once, on the first call, and the same constant object is returned to
// every caller.
const EngineSteps& DefaultEngineSteps() {
    static const EngineSteps steps = {
        DoForceToROMcode,
        DL_Shim,
        DL_MP_Package,
        DL_MPISP,
        DL_ISP,
        Check_ISPDownloadSuccess,
        GetFirmwareMode,
        RunPretest,
        CheckPretest,
        Program_eFuse,
        DoResetCPU,
        DoCheckISPRunning,
        DoGetDeviceInfo,
        UpdateIDTable,
        UpdatePSIDMSID,
        DoWritePPID,
        CompareFlashID,
        CheckFlashCEBalace,
        Check_MicronIntel_WillnotChangeByRomCode,
        EraseSystemBlock,
        ClearSmartAndFormat,
        QCProcedure,
        VerifyDiskSize,
        SetCapacityText,
        CopyCompare,
        CleanCopyCompare,
        Check_RDT,
        RunPretestIFDll,
        SendTesterStartCommand,
        ReadFlashInfoReply,
        DL_Pretest,
    };
    return steps;
}
