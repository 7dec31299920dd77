#include "legacy/legacy_steps.h"

#include <string>

#include "legacy/legacy_check_pretest.h"
#include "legacy/legacy_cid.h"
#include "legacy/legacy_copy_compare.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_disk_checks.h"
#include "legacy/legacy_download.h"
#include "legacy/legacy_dram_test.h"
#include "legacy/legacy_ecc.h"
#include "legacy/legacy_format.h"
#include "legacy/legacy_id_table.h"
#include "legacy/legacy_isp_update.h"
#include "legacy/legacy_lts.h"
#include "legacy/legacy_maintenance.h"
#include "legacy/legacy_rdt.h"
#include "legacy/legacy_pretest.h"
#include "legacy/legacy_result.h"
#include "legacy/legacy_tester_update.h"
#include "platform/message_sink.h"

int LegacyStepNotBuilt(TY6395Test* t, const char* stepName) {
    t->Job.ErrorCode = LEGACY_STEP_NOT_BUILT;
    t->Job.SubErrorCode = 0;
    const std::string text = std::string(stepName) + " not available";
    t->SetPortStatus(text.c_str());
    mp::DebugOutput("Legacy engine: " + text);
    return 0;
}

namespace {

// One stand-in per missing step, so each names the step it stands for.
enum StepName {
    kUpdateISP,
    kCardReset,
    kShowIdentifyFields,
    kForceROMCode,
    kClearSMARTAndUnformat,
    kEraseSystemBlock,
    kUpdateISPSerialnumber,
    kQCProcedure,
    kDRAMTest,
    kDeviceInitial,
    kCheckFlashMaker,
    kCheckSN,
    kCheckRDT,
    kDumpECCErrorBits,
    kCheckLTS,
    kKeepIDTable,
    kPretest,
    kCheckPretest,
    kDownloadMPISP,
    kWriteIDTable,
    kWriteCID,
    kDownloadISP,
    kResetCPU,
    kTestUnitReadyLoop,
    kVerifyDiskSize,
    kCheckAESPin,
    kSaveOriginalBad,
    kCheckIDTable,
    kCopyCompare,
    kCleanCopyCompare,
    kFormat,
    kUpdateTester,
};
constexpr const char* kStepNames[] = {
    "UpdateISP",
    "CardReset",
    "ShowIdentifyFields",
    "ForceROMCode",
    "ClearSMARTAndUnformat",
    "EraseSystemBlock",
    "UpdateISPSerialnumber",
    "QCProcedure",
    "DRAMTest",
    "DeviceInitial",
    "CheckFlashMaker",
    "CheckSN",
    "CheckRDT",
    "DumpECCErrorBits",
    "CheckLTS",
    "KeepIDTable",
    "Pretest",
    "CheckPretest",
    "DownloadMPISP",
    "WriteIDTable",
    "WriteCID",
    "DownloadISP",
    "ResetCPU",
    "LegacyTestUnitReadyLoop",
    "VerifyDiskSize",
    "CheckAESPin",
    "SaveOriginalBad",
    "CheckIDTable",
    "CopyCompare",
    "CleanCopyCompare",
    "Format",
    "UpdateTesterThread",
};

template <int N>
int Missing(TY6395Test* t) {
    return LegacyStepNotBuilt(t, kStepNames[N]);
}
template <int N>
int MissingWithArg(TY6395Test* t, int) {
    return LegacyStepNotBuilt(t, kStepNames[N]);
}

}  // namespace

const LegacySteps& DefaultLegacySteps() {
    static const LegacySteps steps = {
        LegacyUpdateISPStep,
        LegacyCardResetStep,
        LegacyShowIdentifyFieldsStep,
        LegacyForceROMCodeStep,
        LegacyClearSMARTAndUnformatStep,
        LegacyEraseSystemBlockStep,
        LegacyUpdateISPSerialnumberStep,
        Missing<kQCProcedure>,
        LegacyDRAMTestStep,
        LegacyDeviceInitialStep,
        LegacyCheckFlashMakerStep,
        LegacyCheckSN,
        LegacyCheckRDT,
        LegacyDumpECCErrorBits,
        LegacyCheckLTS,
        LegacyKeepIDTableStep,
        LegacyPretestStep,
        LegacyCheckPretestStep,
        LegacyDownloadMPISPStep,
        LegacyWriteIDTableStep,
        LegacyWriteCIDStep,
        LegacyDownloadISPStep,
        LegacyResetCPUStep,
        LegacyTestUnitReadyLoop,
        LegacyVerifyDiskSizeStep,
        LegacyCheckAESPinStep,
        LegacySaveOriginalBad,
        LegacyCheckIDTableStep,
        LegacyCopyCompareStep,
        LegacyCleanCopyCompareStep,
        LegacyFormatStep,
        UpdateTesterThread,
    };
    return steps;
}
