// Drive-letter tables: which letters belong to which physical drive, which drives hold the
// system and the station itself, and free letters for drives formatted during a run.
#pragma once

// Rebuilds g_DiskLetter, g_DiskLetterList, g_DiskLetterSlots, g_SystemDiskNumber and
// g_ProgramDiskNumber from the volumes present now.
void RebuildDriveLetterTables();
// 0 for a CD-ROM letter (number untouched); else stores the letter's drive number (-1 when
// unknown) and returns 1 when it is not -1.
int GetDiskNumberOfLetter(char letter, int* diskNumberOut);
// Gives the port's drive a free letter from K to Z in g_NewDiskLetter when it has none.
void AssignFreeDriveLetter(int port);
