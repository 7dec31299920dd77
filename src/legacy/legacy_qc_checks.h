// Two stages of the older engine's QC procedure that are checked on their own: reading both ISP
// copies back from flash and comparing them with the job's image, and comparing the CID settings
// block read back with the CID file and the production settings.
#pragma once

#include <cstdint>
#include <string>

#include "device/legacy_engine_record.h"

// Production settings the QC loads once per run from the configuration file ([TEST] and [CID]),
// each 0 when missing; a DRAMVENDOR of 5 or 6 counts as 0. The values the stored pretest block is
// compared with are read where the block builder reads them, so a drive built with the same
// configuration passes.
struct LegacyQcSettings {
    uint8_t flashId[6] = {};
    int interleaveWay = 0;
    int spareBlockRatio = 0;
    int dramSize = 0;
    int dramSetting = 0;
    int dramVendor = 0;
    int dramClock = 0;
    int dramTestLoop = 0;
    int speedupPretest = 0;  // [CID] SPEEDUPPRETEST
    int dualDram = 0;
    int slcRegionCapacity = 0;
    int adjustTrainingFailBypass = 0;
    int programFailHandle = 0;  // [CID] PROGRAMFAILHANDLE: byte 13 bit 3 of the stored block
};

// Fills settings from the configuration file at configPath (an empty path gives the defaults
// without opening a file).
void LegacyQcLoadSettings(const std::string& configPath, LegacyQcSettings* settings);

// Switches of the CID comparison that no setting fills: with them at 0 the SATA transmitter,
// equaliser and customer-identifier items are not compared.
extern int g_CidTxCheckSwitch;
extern int g_CidEquCheckSwitch;
extern int g_CidCustomerIdSwitch;
extern uint8_t g_CidCustomerId[6];

// "QC Check ISP": reads both ISP copies back and compares them with t->ISPImage. 1 on a pass.
// On success cidBlock (256 bytes) holds the CID settings block of the image read back; in EQA
// mode a content difference sets *firmwareEqaFlag instead of failing. On failure the codes are
// set in t (ErrorCode, SubErrorCode).
int LegacyQcIspReadback(TY6395Test* t, uint8_t* cidBlock, int* firmwareEqaFlag);

// "QC Check CID": compares the CID settings block read back (and the stored pretest parameter
// block, 512 bytes) with the CID file at cidFilePath and the production settings. 1 on a pass;
// on a mismatch QCErrorCode holds the last differing item (0 when only QUICKERASE differs),
// ErrorCode is D3h and 0 is returned.
int LegacyQcCompareCid(TY6395Test* t, const uint8_t* cidBlock, const uint8_t* paramBlock,
                       const LegacyQcSettings& settings, const std::string& cidFilePath);
