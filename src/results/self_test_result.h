// What the Self Test Result page does beneath its widgets: the read of one port's RDT result,
// the save of the report files of every listed port, and the read and save of the retry
// information. Each reads through the drive-id open of result_access.h and shows the page's
// messages after the drive has been closed. The texts and layouts are in rdt_result.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/rdt_result.h"
#include "results/result_access.h"

inline constexpr const char* kRdtNoDriveText = "NO Drive on Port!!";

// The read of "Show RDT Result".
struct RdtShowRead {
    enum Stage {
        kNothing,     // failed before the CID page: nothing to show
        kCidRead,     // the CID page was read (the retry controls follow it)
        kNoResult,    // the record holds no "RDT" signature
        kRecordRead,  // the record is there to show
    };
    Stage stage = kNothing;
    std::vector<uint8_t> flashInfo, cid, record;
    RdtDriveGeometry geometry;
};
// Reads the port's FlashInfoReply, CID page and RDT record with the page's messages ("Open
// Drive Fail !!" when there is no port or the open fails). The stage reached.
RdtShowRead ReadRdtForShow(int port, AccessTrigger trigger);

// Writes the three files of one drive into the RDT folder: the text report, the record file of
// exactly 32768 bytes (zero-filled past a shorter page) and the erase-count file of 65536
// bytes. Messages for files that cannot be created; 1 when all three were written.
int WriteRdtResultFiles(const std::string& serial, const uint8_t* record, uint32_t recordBytes,
                        const uint8_t* eraseCounts, const uint8_t* cid, int blockCount,
                        int tlcStartBlock, bool intelL06B);

// "Save File" with "Save RDT Result": every item of the selector in order. 1 when the last
// item was done ("Save RDT file completely!!\n"), 0 when a message ended the save.
int SaveRdtResultFiles(const std::vector<int>& itemPorts, bool intelL06B);

// Reads the retry records of every maker-98h die and plane of the port into rows, writing each
// record to its raw file. 1 when every die and plane was read and written; rows holds the rows
// read so far either way.
int ReadRdtRetryInfo(int port, AccessTrigger trigger, std::vector<RdtRow>* rows);
// Writes the list file of the port's serial with rows. 1 when written.
int SaveRdtRetryInfoFile(int port, const std::vector<RdtRow>& rows);
