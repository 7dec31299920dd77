/*
 * Defines the shared window and run state with its start values: no page, no active run, list
 * columns in natural order. Only the run flag and the two error arrays are atomic; other data
 * needs ordering by its users.
 */
#include "device/run_globals.h"

IMainPage* g_MainDlgPtr = nullptr;
std::atomic<int> g_MpRunActive{0};
int g_ListColumnIndex[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
std::atomic<int> g_PortErrorCode[16] = {};
std::atomic<int> g_PortErrorSubCode[16] = {};
int g_ConfigCurrentIndex = 0;
int g_ConfigSelectedIndex = 0;
char g_ConfigName[64] = "";
uint8_t g_LastScanReply[1024] = {};
uint8_t g_RefFlashId[6] = {};
int g_CommandLineBuild = 0;
char g_BarcodeSN[16][64] = {};
char g_BarcodeWorkOrder[16][6] = {};
char g_BarcodeWWN[16][17] = {};
uint8_t g_BarcodePPID[16][24] = {};
char g_BarcodePSID[16][32] = {};
char g_BarcodeMSID[16][32] = {};
int g_BarCodeReady = 0;
int g_BarcodeSlotFilled[16] = {};
int g_BarcodeRescanPending = 0;
std::mutex g_LogLock;
