// Desktop start-up and exit of the station: the frame's settings and caption, the page set
// of the tab control, the ignored-volume map, signed-firmware start and the exit code.
// Everything here is plain data and files; the Qt frame (src/app/ui) calls it.
#pragma once

#include <string>

#include "platform/dynlib.h"

// The program's 6-character version text, cut from the frame's caption.
extern char g_ToolVersion[16];

// The frame's caption as the window starts with it: the product name, its version piece.
extern const char kFrameTemplateCaption[];

// Page kinds: the slots of the frame's tab table; tabs appear in slot order.
enum PageKind : int {
    PAGE_MAIN = 0,
    PAGE_PARAMETER = 2,
    PAGE_ID_TABLE = 3,
    PAGE_FLASH_DIAGNOSIS = 4,
    PAGE_MARK_BAD_INFO = 5,
    PAGE_SELF_TEST_RESULT = 6,
    PAGE_PHY_MODIFY = 7,
    PAGE_LTS_INFO = 8,
    PAGE_8P_RDT_RESULT = 10,
    PAGE_ASSEMBLY_VERIFICATION = 11,
    PAGE_QC_TOOL = 12,
    PAGE_CLEAR_SMART_TOOL = 13,
    PAGE_ONLY_UPDATE_CID = 14,
    PAGE_PE_TEST_RESULT = 15,
    PAGE_QC_SETTING = 16,
    PAGE_QC_TEST = 17,
};
constexpr int kPageSlots = 20;

// The tab caption of a slot ("" for a slot that holds no page); the production page is
// "QC" in the QC-station mode.
const char* PageCaption(int slot);
// Decides the page set from the mode switches (ReadModeOptions first): flags[slot] = 1 for
// every enabled slot. Returns the number of enabled slots.
int SelectPages(int flags[kPageSlots]);

// The version text: 6 characters starting 14 characters into the caption's second
// "-"-separated piece; empty when the caption has no such piece.
std::string ToolVersionFromCaption(const std::string& caption);
// The frame's caption for the current modes (ReadModeOptions and ReadFrameSettings first).
std::string ComposeFrameCaption(const std::string& templateCaption, const std::string& suffix);

// The ignored-volume map "C:\TYX_Port_Info\BypassVol.map".
std::string BypassVolumeMapPath();
// Fills g_BypassVolume from the map's [MAP] VOL; 1 when a listed letter matched, else 0.
int ReadBypassVolumeMap();

// Signed-firmware start: loads "\MSSHA256DLL.dll" from the program folder into lib, binds
// its entries, reads key pair A and imports it. Each failure shows its message and returns 0.
int StartSignedFirmwareMode(mp::DynLib* lib);

// The unattended switches ([OPTION] OpenScan, OpenMP, FinishClose), read before anything at
// start-up can show a message, so an unattended start never waits on a box.
void ReadUnattendedSwitches();
// Why the tool settings "\RAR_UD\Setting.set" cannot be used (missing, holding none of the
// station's sections, or cut short): the station then runs on every switch's default. Empty
// when usable. The text names the file as opened and ends with what follows: the start-up's
// own words, or consequence when given (the console build's).
std::string ToolSettingsProblem(const char* consequence = nullptr);
// Removes what a killed run left in the program folder: temporary files of replacing writes
// whose process has ended and half-written images.
void RemoveStaleTemporaryFiles();

// Exit code. GetPortFailMask: bit i for a failed port i + 1, kNoPortRanCode when no port ran.
constexpr int kNoPortRanCode = 0x12345678;
int GetPortFailMask();
// What the station exits with: with [OPTION] OpenMP on, the mask of the ports that ran joined
// with the drives the scan saw but no run produced (see unproduced_drives.h), so 0 means every
// drive seen was produced and passed; else 0.
int ExitCodeOf(int openMp);
// A process exit status keeps only 8 bits. Ports 1 to 7 keep their bits 0 to 6; bit 7 says
// that a higher bit of the code is set (ports 8 to 16, or "no port ran"). Never 0 unless the
// code is 0. The full code goes to standard output as the last line, see ExitCodeLine.
int ExitStatusOf(int exitCode);
// "MPSTATION_EXIT_CODE=0x%08X".
std::string ExitCodeLine(int exitCode);
// The exit status of a start-up that failed (fatal setting conflict, signing set-up): the
// process never reports such a start as success.
constexpr int kStartupFailedStatus = 255;
