// The operator's reference of the codes a production run reports for a failed port: four
// tables of (code, text), each shown as all 256 byte values with the text where the table
// has one. The texts are this reference's own; the engine's result texts word several codes
// differently and are kept apart on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ErrorCodeTable {
    kMain,         // MP_ERROR_CODE: the production step that failed
    kPretestSub,   // PRETEST_SUB_ERROR_CODE: the controller's pretest
    kOtherSub,     // MP_SUB_ERROR_CODE: the sub code of most steps
    kCheckCidSub,  // QC_CID_SUB_ERROR_CODE: the CID option of "CID Mismatch"
};

struct ErrorCodeText {
    uint8_t code;
    const char* text;
};

// The table's pairs as listed (duplicate texts included).
const std::vector<ErrorCodeText>& ErrorCodeTexts(ErrorCodeTable table);

// The title above the list and the heading of the code column.
const char* ErrorCodeTitle(ErrorCodeTable table);
const char* ErrorCodeColumn(ErrorCodeTable table);

// 256 rows: row n is {"0x%02X" of n, the text of code n or ""}.
std::vector<std::pair<std::string, std::string>> ErrorCodeRows(ErrorCodeTable table);
