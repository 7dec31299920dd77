// The production steps the sequencers call. Every step takes the engine and returns nonzero
// for success, 0 for failure; at its start it shows its status text and clears the sub code
// and the error class, on failure it leaves them set, and it never changes the step code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/mp_engine.h"

// Firmware-stage downloads.
int DoForceToROMcode(TYXTest* engine);
int DL_Shim(TYXTest* engine);
int DL_MP_Package(TYXTest* engine);
int DL_MPISP(TYXTest* engine);
int DL_ISP(TYXTest* engine);
int Check_ISPDownloadSuccess(TYXTest* engine);
// FW_MODE of the drive's flash information; 0 also when it cannot be read.
int GetFirmwareMode(TYXTest* engine);
// A move command of the vendor builders (MoveCode, MoveCodeChunk).
using MoveCommand = int (*)(TransportStatus*, DriveHandle, uint32_t address, const uint8_t* data,
                            uint32_t length, uint8_t transportType);
// Moves byteCount bytes of the image from startOffset into the controller's RAM at loadAddress
// in commands of at most 128 sectors, the last one zero-padded to whole sectors. On a failed
// move: sub code 162 with the error class, 0.
int DownloadImageChunks(TYXTest* engine, const uint8_t* image, int startOffset, int byteCount,
                        uint32_t loadAddress, MoveCommand move);
// The text of a signed-download status byte, into signedStatusText.
void GetRSAStatusText(TYXTest* engine, uint8_t status);
// Signed-firmware mode: the signed pretest (and the signed DRAM-setting image, which no
// sequence downloads) moved into RAM, started with its header and checked through the
// signature status of the flash information.
int DL_Pretest(TYXTest* engine);
int DL_DramSet(TYXTest* engine);
// Writes a file that every port writes (the flash information and the ISP image as
// downloaded): one writer at a time, replaced atomically. 1 when written.
int WriteSharedOutputFile(const std::string& path, const void* data, size_t length);
// Pretest.
int RunPretest(TYXTest* engine);
int CheckPretest(TYXTest* engine);
// eFuse, reset, ISP running, device information.
int Program_eFuse(TYXTest* engine);
int DoResetCPU(TYXTest* engine);
int DoCheckISPRunning(TYXTest* engine);
// The FW_MODE DoCheckISPRunning requires: the second ISP variant for RDT firmware, else ISP.
uint8_t RunningIspMode(const TYXTest* engine);
int DoGetDeviceInfo(TYXTest* engine);
// Up to ten TEST UNIT READY tries, 1 s apart; sub code 169 when the drive never got ready.
int WaitTestUnitReady(TYXTest* engine);
// The super-block bad list of the result header from the table the parameter page locates.
int DoGetSuperBlockBadNum(TYXTest* engine, const uint8_t* parameterPage);
// Drive identity.
int UpdateIDTable(TYXTest* engine);
int UpdatePSIDMSID(TYXTest* engine);
int DoWritePPID(TYXTest* engine);
// Flash checks.
int CompareFlashID(TYXTest* engine);
int CheckFlashCEBalace(TYXTest* engine);
int Check_MicronIntel_WillnotChangeByRomCode(TYXTest* engine);
// Maintenance modes.
int EraseSystemBlock(TYXTest* engine);
int ClearSmartAndFormat(TYXTest* engine);
// QC: the whole procedure, its three larger comparisons, the QC-tool mode's check switches and
// the find-info-block command (which no sequence sends).
int QCProcedure(TYXTest* engine);
int CompareCIDOptions(TYXTest* engine);
int CompareDramSettings(TYXTest* engine);
int CompareDiskSize(TYXTest* engine);
void SetQCToolChecks(TYXTest* engine);
int Find_INFO_BLOCK(TYXTest* engine);
// Disk size, copy compare, RDT.
int VerifyDiskSize(TYXTest* engine);
void SetCapacityText(TYXTest* engine);
int CopyCompare(TYXTest* engine);
int CleanCopyCompare(TYXTest* engine);
int Check_RDT(TYXTest* engine);
// The convert-info library of the pretest interface (mode 1: convert); on failure it leaves
// step code 998 or 999 and its result in dllResult.
int RunPretestIFDll(TYXTest* engine, int mode);
// Name of a CID option number of the QC procedure (empty when it has none); at most 127
// characters and a terminator.
void GetCIDOptionName(int option, char* out);

// The port log of a run when [FUNCTION] ENDEBUGLOG asks for it: 0 (step code 1) when it
// cannot be created, and the run ends there.
int OpenRunPortLog(TYXTest* engine);

// The drive-level calls of the sequencer itself.
// The maker's test board's start command (its result is not looked at).
void SendTesterStartCommand(TYXTest* engine);
// Reads the 1024-byte flash information; on failure *errorClass is the transport's class.
int ReadFlashInfoReply(TYXTest* engine, uint8_t* reply, int* errorClass);

// The step functions as one table, so that a tool or a test can run the sequencer over other
// steps. DefaultEngineSteps() holds the functions above.
struct EngineSteps {
    int (*forceToRom)(TYXTest*);
    int (*dlShim)(TYXTest*);
    int (*dlMpPackage)(TYXTest*);
    int (*dlMpIsp)(TYXTest*);
    int (*dlIsp)(TYXTest*);
    int (*checkIspDownload)(TYXTest*);
    int (*getFirmwareMode)(TYXTest*);
    int (*runPretest)(TYXTest*);
    int (*checkPretest)(TYXTest*);
    int (*programEfuse)(TYXTest*);
    int (*resetCpu)(TYXTest*);
    int (*checkIspRunning)(TYXTest*);
    int (*getDeviceInfo)(TYXTest*);
    int (*updateIdTable)(TYXTest*);
    int (*updatePsidMsid)(TYXTest*);
    int (*writePpid)(TYXTest*);
    int (*compareFlashId)(TYXTest*);
    int (*checkCeBalance)(TYXTest*);
    int (*checkFlashIdChange)(TYXTest*);
    int (*eraseSystemBlock)(TYXTest*);
    int (*clearSmart)(TYXTest*);
    int (*qcProcedure)(TYXTest*);
    int (*verifyDiskSize)(TYXTest*);
    void (*setCapacityText)(TYXTest*);
    int (*copyCompare)(TYXTest*);
    int (*cleanCopyCompare)(TYXTest*);
    int (*checkRdt)(TYXTest*);
    int (*runPretestDll)(TYXTest*, int mode);
    void (*sendTesterStart)(TYXTest*);
    int (*readFlashInfo)(TYXTest*, uint8_t* reply, int* errorClass);
    int (*dlPretest)(TYXTest*);
};
const EngineSteps& DefaultEngineSteps();

// What every step does at its start: its status text shown, sub code and error class cleared.
void BeginStep(TYXTest* engine, const char* statusText);
// A failing command: its sub code and the error class of its transport status.
void FailStep(TYXTest* engine, int subCode, const TransportStatus& status);

// Shows the step's status, logs it and fails with SUB_STEP_NOT_AVAILABLE. Returns 0.
int StepNotAvailable(TYXTest* engine, const char* stepName);
