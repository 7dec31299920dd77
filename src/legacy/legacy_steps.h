// The older engine's steps as one table, so the thread's sequencing runs (and is tested) over any
// set of steps. Every step takes the engine object, sets its own error code first, shows its name
// in the port's status cell and returns nonzero for success, 0 for failure with the codes set.
// DefaultLegacySteps() holds the engine's own steps.
#pragma once

#include "device/legacy_engine_record.h"

struct LegacySteps {
    // Jobs.
    int (*updateISP)(TY6395Test*);
    int (*cardReset)(TY6395Test*);
    int (*showIdentifyFields)(TY6395Test*);
    int (*forceROMCode)(TY6395Test*);
    int (*clearSMARTAndUnformat)(TY6395Test*);
    int (*eraseSystemBlock)(TY6395Test*);
    int (*updateISPSerialnumber)(TY6395Test*);
    int (*qcProcedure)(TY6395Test*);
    int (*dramTest)(TY6395Test*);
    // The MP sequence.
    int (*deviceInitial)(TY6395Test*);
    int (*checkFlashMaker)(TY6395Test*);
    int (*checkSN)(TY6395Test*);
    int (*checkRDT)(TY6395Test*, int mode);
    int (*dumpECCErrorBits)(TY6395Test*);
    int (*checkLTS)(TY6395Test*);
    int (*keepIDTable)(TY6395Test*);
    int (*pretest)(TY6395Test*);
    int (*checkPretest)(TY6395Test*);
    int (*downloadMPISP)(TY6395Test*);
    int (*writeIDTable)(TY6395Test*);
    int (*writeCID)(TY6395Test*);
    int (*downloadISP)(TY6395Test*);
    int (*resetCPU)(TY6395Test*);
    int (*testUnitReadyLoop)(TY6395Test*);
    int (*verifyDiskSize)(TY6395Test*);
    int (*checkAESPin)(TY6395Test*);
    int (*saveOriginalBad)(TY6395Test*);
    int (*checkIDTable)(TY6395Test*);
    int (*copyCompare)(TY6395Test*, int);
    int (*cleanCopyCompare)(TY6395Test*, int);
    int (*format)(TY6395Test*);
    // The tester update, run in place of the engine while g_UpdateTester is set. Like the engine
    // thread it ends by setting Done.
    int (*updateTesterThread)(TY6395Test*);
};

const LegacySteps& DefaultLegacySteps();
