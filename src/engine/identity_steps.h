// The drive-identity readers that other steps and the result reports use.
#pragma once

#include <cstdint>

#include "engine/mp_engine.h"

// The drive's serial number from its ID table (20 bytes, no terminator). On failure sub code
// 171 with the error class, 0.
int ReadIDTableSerial(TYXTest* engine, char* out20);
// The 128-byte CID record: bytes 384..511 of page 0 of the CID block. Sub code 170 or 180.
int ReadCIDBlock(TYXTest* engine, uint8_t* out128);
// 32 bytes from byte 53 of page 0 of the CID block. Sub code 170 or 180.
int ReadCIDBlockHead(TYXTest* engine, uint8_t* out32);
// The ID-table update block for the engine's target serial, model and WWN (1024 bytes, sealed
// with its digest). 0 when the target WWN or serial cannot be written as they are: the caller
// refuses the run rather than give the drive a partial identity.
int BuildIDTableUpdate(const TYXTest* engine, uint8_t* block1024, uint8_t* wwnBytes16);
