// What the "8P RDT Result" tab does beneath its widgets: one tile per port 1 to 8, the RDT
// summary of each port's drive read into its tile, and the short result file saved per drive
// (the RDT summary, or the LTS summary in LTS mode). Every action opens the port's drive with
// the port open of result_access.h and closes it again; the page's own scan is the side-page
// scan of src/tools. The thresholds of the RDT Result Set dialog live here too.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

inline constexpr int kEightPortTiles = 8;

// Colour state of a tile: green for done, blue for ready, red for every other state.
enum EightPortTileState { kTileNone = 0, kTileFailed = 1, kTileDone = 2, kTileReady = 3 };

// One tile as the last action left it.
struct EightPortTile {
    int state = kTileNone;
    std::string status;  // the status label (the system's text, CR LF included)
    std::string detail;  // the detail field
    bool rdtFound = false;
    bool rdtPass = false;
};

// The detail field of a drive that holds an RDT result: the record (bytes long) and the CID
// page (ISP block page 0, at least 512 bytes).
std::string RdtDetailText(const uint8_t* record, uint32_t bytes, const uint8_t* cid);

// "All Port Detail" for one port: the drive's RDT summary into a tile (status, colour, detail,
// marks). Opens and closes the drive; answers 1 when a result was shown. A production run
// that became active meanwhile leaves the tile empty (nothing is sent).
int ReadPortRdtDetail(int port, EightPortTile* tile);

// The text of a saved file before its zero fill.
std::string RdtSummaryFileText(const uint8_t* record, uint32_t bytes, const uint8_t* cid);
std::string LtsSummaryFileText(const uint8_t* lts1024);
inline constexpr size_t kEightPortFileBytes = 512;

// The name a drive's file takes: its IDENTIFY serial cut at the first blank and made safe for a
// file name; "SerialNumber__Port%02d" when the serial is empty (its read failed), so no drive
// ever writes onto another one's file.
std::string EightPortFileSerial(const char* identifySerial20, int port);
std::string EightPortResultFolder(bool lts);  // "Log file/LTS" or "Log file/RDT"
std::string EightPortResultPath(bool lts, const std::string& fileSerial);

// "Save RDT/LTS Result" for one port: reads the drive, lets it go, then writes its file and
// leaves the outcome in the tile (status and colour). savedPaths holds the files this save has
// written so far: a file of another drive of the save, or the port's stand-in file of a drive
// without a readable serial, is replaced only when the operator says so (kEightPortNotSavedText
// otherwise). 1 when the file was written.
inline constexpr const char* kEightPortNotSavedText = "Not saved, report kept !!";
int SavePortRdtLtsResult(int port, bool ltsMode, EightPortTile* tile,
                         std::set<std::string>* savedPaths);

// The two save keys of the configuration file a PLC "DOWNLOADINI" fetched ([TEST]
// SaveRDTResult, SaveLTSResult). Without such a file nothing is read or written: reads leave
// the values alone and answer 0, writes answer 0.
int ReadEightPortSaveKeys(int* saveRdt, int* saveLts);
int WriteEightPortSaveKey(const char* key, int value);

// The six thresholds of the RDT Result Set dialog, process-wide, 0 at start: ECC TH 1 and 2
// (bits), NEW Bad TH1 and TH2, Summation Bad TH1 and TH2.
inline constexpr int kRdtResultSetThresholds = 6;
extern std::array<int, kRdtResultSetThresholds> g_RdtResultSetThreshold;
