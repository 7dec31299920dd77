// The older generation of the vendor-command transport, still spoken by the older engine, the
// side tools and several result pages: its own sector routines (16-byte CDBs, no status
// record), a vendor-mode entry that knows four controller signatures, vendor commands on the
// older engine's object or on a bare handle, raw 16-byte CDBs to the test boards, and a few
// fixed command builders.
//
// Every routine starts with the older transport selector (a pipe mode and five pipe words, or
// the engine object's transport fields). The pipe mode is always 0 here: commands go through
// the drive handle, by SCSI pass-through or, with the ATA pass-through switch, ATA
// pass-through. Another pipe mode is refused.
//
// Time-outs are decided per call. A long command (F0h 0Dh, and F1h 28h / F1h 6Bh while the
// calling thread's g_LongVendorWrite is set) uses its long time-out for its own sectors only;
// commands of other ports running at the same time keep g_VendorTimeout.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/legacy_engine_record.h"
#include "device/transport.h"

// The time-out of every sector command of this generation, in seconds. Long commands never
// change it; they pass their own time-out down.
extern std::atomic<int> g_VendorTimeout;
constexpr int kLegacyVendorTimeout = 60;
constexpr uint32_t kLegacyLongWriteTimeout = 3000;  // F1h 28h and F1h 6Bh
constexpr uint32_t kLegacyDumpTimeout = 30000;      // F0h 0Dh

// The calling thread's long-write time-out in seconds, set beside g_LongVendorWrite by a long
// step (its card-initial time-out): F1h 28h and F1h 6Bh then wait that long when it is more
// than kLegacyLongWriteTimeout.
extern thread_local int g_LegacyLongWriteSeconds;

using PipeHandle = void*;

// Sector routines: opcode 28h reads, 2Ah writes; length a multiple of 512, at most 255
// sectors. 1/0. Failures are traced to the debugger output.
int TYXReadSector(int pipeMode, PipeHandle pipeIn, PipeHandle pipeOut, int word1, int word2,
                  int word3, DriveHandle handle, uint32_t lba, void* buffer, uint32_t length,
                  uint8_t opcode);
int TYXWritesector(int pipeMode, PipeHandle pipeIn, PipeHandle pipeOut, int word1, int word2,
                   int word3, DriveHandle handle, uint32_t lba, const void* buffer, uint32_t length,
                   uint8_t opcode);
// The ATA pass-through pair of this generation (task files and ATA_TASKFILE_MODE as for
// PATARead / PATAWrite; no status record, no status-51h rule), at g_VendorTimeout.
int LegacyPATARead(DriveHandle handle, int* currentTaskFile, const int* previousTaskFile,
                   void* buffer, uint32_t length, int mode);
int LegacyPATAWrite(DriveHandle handle, int* currentTaskFile, const int* previousTaskFile,
                    const void* buffer, uint32_t length, int mode);

// Vendor mode: the guard reads and the command-LBA read, up to 5 rounds; 1 when one of the
// four controller signatures was seen. Leaves g_ControllerGeneration alone.
int TY639Start(int pipeMode, PipeHandle pipeIn, PipeHandle pipeOut, int word1, int word2, int word3,
               DriveHandle handle);

// Vendor commands on the older engine's drive.
int SCSICommandRead(TY6395Test* engine, const uint8_t* block16, void* buffer, uint32_t length);
// Sends the whole 512-byte command sector, then the data in whole sectors (a tail is zero-padded
// in a copy), then reads the check sector back. A command sector that cannot be written leaves
// 200 in the engine's ErrorCode. A failed data phase fails the command, except for the commands
// that start other firmware (F1h 28h, F0h 2Ch), where the check read decides.
int SCSICommandWrite(TY6395Test* engine, const uint8_t* commandSector512, const void* data,
                     uint32_t length);
// One try of a vendor command on a bare handle.
int SCSICommandReadByHandle(int pipeMode, PipeHandle pipeIn, PipeHandle pipeOut, int word1,
                            int word2, int word3, DriveHandle handle, void* buffer, uint32_t length,
                            const uint8_t* block16);
int SCSICommandWriteByHandle(int pipeMode, PipeHandle pipeIn, PipeHandle pipeOut, int word1,
                             int word2, int word3, DriveHandle handle,
                             const uint8_t* commandSector512, const void* data, uint32_t length);

// Raw 16-byte CDBs: 1 when the call succeeded with SCSI status 0.
int SendCDBInByHandle(int pipeMode, PipeHandle pipeIn, PipeHandle pipeOut, int word1, int word2,
                      int word3, DriveHandle handle, void* buffer, uint32_t length,
                      const uint8_t* cdb16);  // data in or none, 5 s
int SendCDBOutByHandle(int pipeMode, PipeHandle pipeIn, PipeHandle pipeOut, int word1, int word2,
                       int word3, DriveHandle handle, const void* buffer, uint32_t length,
                       const uint8_t* cdb16);  // data out, 300 s
int SendCDBIn(TY6395Test* engine, const uint8_t* cdb16, void* buffer, uint32_t length,
              int pipePair);  // pipePair is not used
int LegacyTestUnitReady(TY6395Test* engine);
// Test-board busy timer F1h 81h 01h 05h: enable, then value16 high and low byte.
int SetTesterBusyTimer(DriveHandle handle, int enable, int value16);

// Fixed command builders (class F0h, on a bare handle).
int LegacyTrimDevice(DriveHandle handle);
int LegacySendStandby(DriveHandle handle);
int LegacyReadFlashPage(DriveHandle handle, int block, int byte4, void* buffer, uint32_t length);
int LegacyReadParameter(DriveHandle handle, void* buffer, uint32_t length);
int LegacyReadRDTResult(DriveHandle handle, void* buffer, uint32_t length);
int LegacyReadRDTEraseCount(DriveHandle handle, void* buffer, uint32_t length);
int LegacyReadFlashPage0(DriveHandle handle, int block, void* buffer, uint32_t length);
int LegacyReadEraseCount(DriveHandle handle, void* buffer, uint32_t length);
int LegacyReadISPBlock(DriveHandle handle, int block, int page, int byte8, void* buffer,
                       uint32_t length);
