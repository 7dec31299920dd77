// Recovery of a drive behind the maker's test board that the board reports as needing a
// restart: the side pages run it on each opened port before they call the port ready. It is
// not the production scan's unit restart (RestartBridgeDevice), which restarts every board
// drive it registers.
#pragma once

#include "device/transport.h"

// The board's status query (F0 83, byte 11 = 1, 512 bytes in): 1 when bit 0 of reply byte 12
// says the drive needs a restart. A failed query reads as "no restart needed".
int TestBoardAsksRestart(DriveHandle handle);

// Up to 5 attempts: the vendor-mode guard reads; when all five pass, LBA 0 is read once and
// the drive is back. Otherwise a stop/start cycle (4000 ms apart) and up to 10 TEST UNIT
// READY, then the board's status decides whether another attempt follows. Returns 1 when the
// board no longer asks for a restart or the guard reads passed, 0 after the last attempt.
int RecoverTestBoardDrive(DriveHandle handle);

// The same recovery on the newer transport (the update-CID page's scan): the status query goes
// through SPTISSD_ReadCMD with a 60 s time-out, an attempt is the vendor-mode entry with its
// signature check (TYX_CMD_START), and a successful entry reads the board's status once more
// before the recovery ends. The stop/start cycle and the readiness polls are those above.
int TestBoardAsksRestartNewer(DriveHandle handle);
int RecoverTestBoardDriveNewer(DriveHandle handle, uint8_t transportType);
