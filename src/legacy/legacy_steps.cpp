/*
 * Binds the older engine's step functions to the slots of one LegacySteps table. Control goes from
 * a caller through the returned reference to a member pointer and on to the step, so sequencing
 * code needs only the table type and can be given another table. The table is constant and holds
 * nothing about a run; that stays in the engine object passed to each step.
 */
#include "legacy/legacy_steps.h"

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
#include "legacy/legacy_qc.h"
#include "legacy/legacy_result.h"
#include "legacy/legacy_tester_update.h"

const LegacySteps& DefaultLegacySteps() {
    // Filled by position, so entries must keep the member order of LegacySteps. Most slots share
    // one signature: two swapped entries would still compile and run the wrong step.
    static const LegacySteps steps = {
        LegacyUpdateISPStep,
        LegacyCardResetStep,
        LegacyShowIdentifyFieldsStep,
        LegacyForceROMCodeStep,
        LegacyClearSMARTAndUnformatStep,
        LegacyEraseSystemBlockStep,
        LegacyUpdateISPSerialnumberStep,
        LegacyQCProcedureStep,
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
