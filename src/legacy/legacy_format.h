// The older engine's format step, which gives the finished drive one primary partition with a
// quick NTFS or exFAT file system (or, on a test board, makes the file system on the drive's
// existing volume) and updates the drive-letter tables; and three disk-level commands that no
// job runs: trim, standby and the read-back check of the first 50 MiB.
//
// The format rewrites the disk that the port's disk number names. That table entry can be
// stale, so just before any tool runs the step re-identifies the disk: it must be the one the
// port's handle had open (same place, same serial), not the system's or the station's, and
// have nothing mounted. Otherwise nothing runs.
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

// Sub codes of the format step (main code 0xA6).
enum LegacyFormatSub : int {
    kFormatSubNotPrepared = 1,   // the command could not be prepared
    kFormatSubToolNotRun = 2,    // a disk tool could not be started
    kFormatSubWrongFs = 3,       // the volume does not hold the file system asked for
    kFormatSubReopen = 4,        // the drive could not be opened again
    kFormatSubNoLetter = 5,      // a drive without a letter and no new letter for its disk
    kFormatSubRefused = 6,       // not the port's disk, the system's, in use, or no such fs
    kFormatSubBridgeRestart = 7  // the bridge's unit restart failed
};

// The pause between the tools and the read-back of the file system.
constexpr uint32_t kLegacyFormatSettleMs = 2000;
// The span the read-back check covers, and its piece.
constexpr uint32_t kLegacyFirst50MBBytes = 52428800;
constexpr uint32_t kLegacyFirst50MBPiece = 65536;

int LegacyFormatStep(TY6395Test* t);
