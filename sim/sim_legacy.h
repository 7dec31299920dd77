// The older controller as the simulated drive runs it when its SIGNATURE is one of the older
// 8-character names: its flash information reply from a bench geometry, its information and
// IDENTIFY pages, a flash array that takes page programs and erases and reads back exactly
// what was programmed, the MPISP load and start (from ROM code and from a running ISP, which
// the MP run downloads it into as well), and the reset that boots the ISP stored in the first
// ISP block.
//
// The maintenance commands: F0h 2Ah / F1h 2Bh read and write the controller register at
// 5000000Ch (bit 6 of its first byte sends the next jump to ROM code); F0h 2Ch is both the jump
// and the CPU reset: it lands in ROM code when bit 6 is set, when byte 2 is 1 or when no ISP
// boots, and the ROM code answers at once; a restart into the ISP keeps the drive away for its
// reset tries. Block erases are logged ("erase block 0002"). F0h 0Dh (clear SMART) is taken
// only while the running ISP sets reply byte 9 bit 7 and only under its long time-out.
// F0h 33h reads the ISP back as the update of the serial number reads it: group i is the i-th
// data-carrying write unit of the block in the writer's order (unit 0 holds the CID page;
// pages the page table leaves out carry no data and are not counted), way j its plane j.
// A drive whose bench STAGE is ISP starts with the generator's ISP image stored in both ISP
// blocks, laid out as the ISP writers lay it, and running.
//
// Bench keys of a drive section (all optional):
//   LEGACYSPP=16          sectors per plane page: 8, 16, 32 or 64
//   LEGACYPLANES=2        planes (1..8)
//   LEGACYPPB=256         pages per block: 64, 128, 192, 256, 258 or 512
//   LEGACYUNITS=2 1       the two unit counts A and B (1..8 each; A * B units per page)
//   LEGACYUNITSHIFT=0     information-page byte 62: A is shifted left by it
//   LEGACYPAGETABLE=0     the reply asks for the page table (byte 42 bit 6)
//   LEGACYMISSINGPAGES=   pages the page table leaves out ("3 7")
//   LEGACYTABLEFILL=FFFF  the value of the page table's unused entries (hexadecimal)
//   LEGACYSECONDPAGE=0    second page mode (byte 47 bit 1)
//   LEGACYNOFILLER=0      skipped pages get no filler write (byte 44 bit 4)
//   LEGACYBYTE42BIT7=0    byte 42 bit 7
//   LEGACYBYTE43=         a raw byte 43 in place of the geometry's (hexadecimal)
//   LEGACYINFOBLOCK=4     first information block (hexadecimal)
//   LEGACYISPBLOCKS=2 3   the two ISP blocks (hexadecimal; their high bytes may differ)
//   LEGACYPARAMFLAG=3     byte 9 bits 0..1: the information block holds a parameter record
//   LEGACYIDENTRY<e>=...  flash-ID table entry e (0..31, up to 8 hexadecimal bytes); with any
//                         of them the table holds only these entries
//   LEGACYFAILSUB=0B 3 2  from the 3rd command of sub-command 0Bh on, 2 are refused (their data
//                         phases fail; the count defaults to 1)
//   LEGACYFLIP=n          the n-th page program stores one byte changed
//   LEGACYREFUSESTART=1   the start (F1h 28h) of the MPISP or of a DRAM-test image is refused,
//                         and its check read fails
//   LEGACYCUTSTART=1      the MPISP starts but the start command's data phase is cut
//   LEGACYNEVERREADY=1    after a reset the drive never comes back ready
//   BOARDNEVERREADY=1     the test board never reports itself ready (F8h 00h byte 7 bit 0)
//   LEGACYSTRAPS=02       the straps F0h CCh (byte 2 C1h) answers in reply byte 0, hexadecimal
//                         (bit 1: P21 pulled high)
//   BOARDPORTREADY=1      the port status read (F0h 83h, bytes 6, 7 and 15 = 1) that first
//                         reports the port ready after a port power-off; 0: never ready
//   BOARDSTATUSFAULT=0    1: the port status read fails; 2: it answers without AAh 55h
//   BOARDEEPROMSIZE=6144  the test board's EEPROM (6144 or 8192 bytes)
//   BOARDIDENTITY=TB01    the identity the board's settings reply carries (every second byte
//                         from A4h, its length + 2 in byte A2h)
//   TESTERFAILPIECE=-1    the bridge's piece k (E5h) or the board's SD half k (F1h 81h) fails
//   LEGACYDRAMRESULT=0    the verdict of a DRAM test (reply byte 1 after it ran): 0 or 3
//                         pass, 1 training failed, 2 miss compare
//   LEGACYBLOCKS=0        the block count of the reply (bytes 16..17)
//   LEGACYTABLE=10 14     information page bytes 128 and 129: the table area's first and
//                         last page (the first half the original table, the rest run-time)
//   LEGACYORIBAD=<b>/<ce>/<x>/<y> ...  original table bytes of block b for CE ce (hexadecimal
//                         x and y)
//   LEGACYRDTNOTAG=1      the RDT result block has no "RDT" tag
//   LEGACYECCBLOCK=20     the ECC dump block (hexadecimal) that result block bytes 10..11 name;
//                         its pages (F0h 0Ah, byte 8 11h) hold the error-bit dump of the CE and
//                         channel of byte 10, byte k of page q being (q * 31 + k * 7 + channel *
//                         16 + ce * 64 + 1) & FFh
//   LEGACYECCSTATUS=<ch>/<ce>/<block>/<page>/<b26>/<b27>/<b28>[/<byte 8>] ...  status bytes 26..28
//                         of a page read with byte 8 01h (or the hexadecimal byte 8 given: 81h,
//                         41h); with the key every such read answers status bytes (0 unless
//                         listed) after the page: at 32768 when a page has 128 sectors or more
//   LEGACYSTARTBLOCK=0    parameter page bytes 48..49 (the first block of the ECC summary)
//   LEGACYINITIALBAD=0    parameter page bytes 70..71 (BADBLOCKS gives the total, 54..55); with
//                         RDT set the parameter page carries LEGACYTABLE in bytes 128 and 129
//   LEGACYBLOCK0TAG=1     page 1 of block 0 is the information block's 8192-byte page: the tag
//                         "TY6395PARA", LEGACYTABLE in bytes 128 and 129, LEGACYBLOCK0TEXT at
//                         5888, the serial (pairs swapped) at 5932 and 128 counts n + 1 at 5952
//   LEGACYRUNTIMEBAD=<offset>/<byte> ...  bytes of the run-time half of the table area
//                         (hexadecimal), in the information block and in block 0
//   LEGACYRESTOREFAIL=1   F1h 6Bh leaves the result bit (reply byte 1 bit 0) clear; the MPISP
//                         takes the table in 64 KiB pieces (F1h 11h, byte 2 the piece)
//   LEGACYOLDREPLY=1      the reply carries the older layout: byte 4 the CE code (bits 0..1) and
//                         channels - 1 (bits 2..4), byte 11 the table page length (bits 0..2 for
//                         4, 8, 16 sectors, bit 6 doubling it), byte 41 half the undoubled length
//   RDT, RDTRUN (tenths, answered in seconds), RDTTEMP, RDTECC/RDTPROGRAM/RDTERASE,
//   RDTSETTINGS           (sim_rdt.h) the RDT result of a drive whose ISP runs: F0h BCh the
//                         result block, F0h BDh the erase counts (a failed block counts 0, its
//                         record holds the count), the setting page over page 0 of the first
//                         ISP block, F0h 33h the table area of the information block
//   LTS=1 1000            (sim_result_pages.h) the LTS record F1h BEh answers: pass byte, run
//                         time (tenths, answered in whole seconds), "LTS" tag unless NOSIG
//   LEGACYPRETESTRESULT=0 the pretest's result code (reply byte 1 once it ended; hexadecimal,
//                         0 a pass)
//   LEGACYPRETESTMS=0     how long the pretest runs on the platform clock
//   LEGACYBRIDGEFFIDS=1   on a bridge, after START STOP UNIT the flash-ID table holds only FFh
//   LEGACYPRETESTMAPS=0F 03  a failed pretest's status sector bytes 24 and 25 (channel and CE
//                         masks, hexadecimal)
//   LEGACYPRETESTDATA=    the failure data's bytes (hexadecimal), repeated over the 256 KiB at
//                         the RAM address of reply bytes 20..23 (else the failure's own layout,
//                         sim_legacy_pretest_data.h)
//   LEGACYPRETESTFAILAT=0/0  the failing logical positions <channel>/<CE> of a failed pretest
//
// The DRAM test: a body loaded by F1h 27h in ROM code whose piece header names "D639" is the
// DRAM-test image; F1h 28h at its load address runs it in place of starting it as firmware.
// The drive stays in ROM code, records the header bytes 11, 18 and 27 of the start command and
// answers the bench's verdict in reply byte 1 from then on.
//
// The pretest: a body whose piece header names "P639", loaded by F1h 27h in ROM code or under
// the MPISP, and started by F1h 28h at its load address, runs for LEGACYPRETESTMS; until then
// reply byte 1 reads FFh, afterwards the bench's result code. A test board answers the pretest
// start and poll F0h 89h (byte 2 = 0, 1): the poll succeeds once the pretest has ended.
//   OLDERCONTROLLER=1     the drive runs the older controller although its SIGNATURE is a
//                         6-character one: an older controller whose firmware shows the model
//                         name the newer scans accept (the update-CID page finds its drives so)
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct DriveConfig;

struct LegacyConfig {
    int sectorsPerPage = 16;
    int planes = 2;
    int pagesPerBlock = 256;
    int unitsA = 2, unitsB = 1;
    int unitShift = 0;
    bool pageTable = false;
    std::vector<int> missingPages;
    uint16_t tableFill = 0xFFFF;
    bool secondPageMode = false;
    bool noFiller = false;
    bool byte42Bit7 = false;
    int byte43 = -1;              // -1: from the geometry
    uint16_t infoBlock = 0x0004;  // inside blocks 0..8, as the ISP blocks
    uint16_t ispBlocks[2] = {0x0002, 0x0003};
    int paramFlag = 3;
    std::map<int, std::array<uint8_t, 8>> idEntries;  // empty: every CE and channel of the bench
    // Faults.
    uint8_t failSub = 0;
    int failNth = 0;
    int failCount = 1;
    int flipProgram = 0;
    bool refuseStart = false;
    bool cutStart = false;
    bool neverReady = false;
    bool boardNeverReady = false;
    uint8_t straps = 0;
    uint8_t dramResult = 0;
    int boardPortReady = 1;
    int boardStatusFault = 0;
    int boardEepromSize = 6144;
    std::string boardIdentity = "TB01";
    int testerFailPiece = -1;
    uint8_t pretestResult = 0;
    int pretestMs = 0;
    bool bridgeFfIds = false;
    uint8_t pretestMaps[2] = {0x0F, 0x03};
    std::vector<uint8_t> pretestData;
    std::vector<std::pair<int, int>> pretestFailAt;  // logical channel and CE of a failure
    bool olderController = false;  // older commands under a 6-character signature
    // The RDT and LTS results (sim_legacy_rdt.cpp).
    int blocks = 0;                       // reply bytes 16..17
    int tableFirst = 10, tableLast = 14;  // the information page's table area (bytes 128, 129)
    bool rdtNoTag = false;
    std::map<int, std::array<uint8_t, 16>> originalBad;  // block -> its 16 table bytes
    // The ECC statistics, the bad-block procedures and the older reply (sim_legacy_ecc.cpp).
    uint16_t eccBlock = 0x0020;  // the ECC dump block (result block bytes 10..11)
    bool eccInfo = false;        // page reads with byte 8 01h/81h/41h carry status bytes
    std::map<std::array<int, 5>, std::array<uint8_t, 3>> eccStatus;  // ch/ce/block/page/byte 8
    // Parameter page bytes 48..49 and 70..71.
    int startBlock = 0, initialBad = 0;
    bool block0Tag = false;
    std::string block0Text = "RDT RUN TIME BAD TABLE";
    std::map<int, uint8_t> runTimeBad;  // offset in the run-time table -> byte
    bool restoreFail = false;
    bool olderReply = false;

    int SectorsPerUnit() const { return sectorsPerPage * planes; }
};

// The legacy keys of a bench drive section; false with *error set when one is malformed.
bool ParseLegacyKeys(const std::string& file, const std::string& section, DriveConfig* config,
                     std::string* error);

// The LEGACYBLOCKS, LEGACYTABLE, LEGACYRDTNOTAG and LEGACYORIBAD keys (sim_legacy_rdt.cpp).
bool ParseLegacyRdtKeys(const std::string& file, const std::string& section, DriveConfig* config,
                        std::string* error);

// The LEGACYPRETESTFAILAT entries "<channel>/<ce>" into config->pretestFailAt
// (sim_legacy_pretest_data.cpp); false when one is malformed or out of range.
bool ParseLegacyFailAt(const std::string& text, LegacyConfig* config);

// The keys of the ECC statistics, the bad-block procedures and the older reply
// (sim_legacy_ecc.cpp).
bool ParseLegacyEccKeys(const std::string& file, const std::string& section, DriveConfig* config,
                        std::string* error);

// Whether a controller signature is one of the older 8-character ones.
bool IsLegacySignature(const std::string& signature);

}  // namespace sim
