// Drive-letter tables: which letters belong to which physical drive, which drives hold the
// system and the station itself, and free letters for drives formatted during a run.
#pragma once

#include <string>

#include "device/transport.h"
#include "platform/storage.h"

// Rebuilds g_DiskLetter, g_DiskLetterList, g_DiskLetterSlots, g_SystemDiskNumber and
// g_ProgramDiskNumber from the volumes present now, binds every letter found to the disk it
// names now (a letter not found keeps the disk it named before), and lets go of every physical
// drive number's disk (the scan's probe binds each again).
void RebuildDriveLetterTables();
// Binds a letter to the disk that physical drive number names now.
void BindDriveLetter(char letter, int diskNumber);
// Whether an open handle reached by a letter is the disk the letter was bound to: the same
// identity where the backend describes disks, else the same number. A letter never bound (no
// scan saw it) names whatever has it.
bool LetterReachesBoundDisk(char letter, DriveHandle handle);
// Whether an open handle reached by a physical drive number is the disk the scan saw under that
// number (the same identity): the first open by the number after the tables were rebuilt (the
// scan's probe) binds it to the disk it reached.
bool NumberReachesBoundDisk(int number, DriveHandle handle);
// The disk the scan registered at a port (its identity as the storage layer describes it; empty:
// none, or a backend that describes no disk). Set by the probe that registers the drive, cleared
// with the port's entry, carried by an entry a scan keeps for its holder.
void SetPortDiskIdentity(int port, const std::string& identity);
std::string PortDiskIdentity(int port);
void ForgetPortDiskIdentities();
// Whether a handle opened by a port's entry is the disk the scan registered there. True where no
// disk was registered or the handle cannot tell.
bool PortReachesItsDisk(int port, DriveHandle handle);
// The identity of the disk a handle has open; empty when the backend cannot tell.
std::string DescribedDiskIdentity(DriveHandle handle);
// The physical drive number the disk with this identity has now; -1 when no disk has it.
int DiskNumberOfIdentity(const std::string& identity);
// Where the disk with this identity sat when a handle of it was last described (its ATA port or
// USB port path); empty when unknown.
std::string PlaceOfIdentity(const std::string& identity);
// The physical drive number of the disk at a place now, its description in *out; -1 when none.
int DiskNumberAtPlace(const std::string& place, mp::DiskDescription* out);
// Drops every letter's and number's binding (another storage system: no scan has seen its letters).
void ForgetDriveLetters();
// 0 for a CD-ROM letter (number untouched); else stores the letter's drive number (-1 when
// unknown) and returns 1 when it is not -1.
int GetDiskNumberOfLetter(char letter, int* diskNumberOut);
// Gives the port's drive a free letter from K to Z in g_NewDiskLetter when it has none.
void AssignFreeDriveLetter(int port);
