/*
 * Defines the shared page state with the values it has before any settings are read; there is no
 * logic here. Each atomic is consistent only by itself: a port's result and its result code are
 * two separate loads and stores.
 */
#include "app/page_globals.h"

int g_ListFontSize = 16;
int g_NumOfButton = 16;
int g_ListColumnWidth[10] = {};

std::atomic<int> g_Scanning{0};
std::atomic<int> g_ScanDone{0};
std::atomic<uint8_t> g_PortResult[17] = {};
std::atomic<uint16_t> g_PortResultCode[17] = {};
char g_PortSerial[17][21] = {};
std::atomic<int> g_PortTablesFromSideScan{0};
std::atomic<int> g_PortProgress[17] = {};

int g_DramTestRequested = 0;
int g_ForceRomCode = 0;
int g_EraseSystemBlock = 0;
int g_UpdateTester = 0;
char g_ENABLELOGPATH[260] = {};
int g_InitCardTimeoutSec = 600;
int g_LegacyListFlag = 0;

std::atomic<int> g_TcpConnected{0};
int g_TcpRequestedPort[17] = {};

int g_ENABLEPLCSHOW = 0;
int g_COMPORTIDX = 0;
int g_ENABLECOMPORT = 0;
std::atomic<int> g_PlcLinkOpen{0};

RunCounters g_RunCounters;
mp::LocalDateTime g_AppStartTime{};

ScanPage* g_MainDlg = nullptr;
