// The engine's report vocabulary: the step code (which step was running), the sub code (why it
// failed) and the one line of text that a finished run leaves in its port's Status cell.
#pragma once

#include <cstdint>
#include <string>

// Step codes. The sequencer stores a step's code before it runs it, so after a failure the
// code names the failing step.
enum MP_ERROR_CODE : int {
    STEP_NONE = 0,
    STEP_CREATE_LOG = 0x01,
    STEP_GET_DEVICE_INFO = 0x02,
    STEP_COMPARE_FLASH_ID = 0x03,
    STEP_CE_BALANCE = 0x04,
    STEP_ERASE_SYSTEM_BLOCK = 0x05,
    STEP_CLEAR_SMART = 0x06,
    STEP_CHECK_FLASH_MIXED = 0x07,
    STEP_FORCE_ROM = 0x10,
    STEP_CHECK_RDT = 0x11,
    STEP_DL_SHIM = 0x20,
    STEP_DL_MP_PACKAGE = 0x21,
    STEP_CHECK_FLASH_ID_CHANGE = 0x22,
    STEP_CHECK_INTEL_FLASH = 0x23,
    STEP_CHECK_B16_FLASH = 0x24,
    STEP_DL_DRAMSET = 0x26,
    STEP_RUN_PRETEST = 0x30,
    STEP_CHECK_PRETEST = 0x31,
    STEP_DL_ISP = 0x40,
    STEP_PROGRAM_EFUSE = 0x41,
    STEP_DL_MPISP = 0x42,
    STEP_FIND_INFO_BLOCK = 0x43,
    STEP_CHECK_DL_ISP = 0x44,
    STEP_SN_CHANGER = 0x45,
    STEP_PSID_CHANGER = 0x46,
    STEP_RESET_CPU = 0x50,
    STEP_RUN_ISP = 0x51,
    STEP_READ_ISP = 0x52,
    STEP_WRITE_PPID = 0x53,
    STEP_BACKUP_CAP_TEST = 0x54,
    STEP_VERIFY_DISK_SIZE = 0x60,
    STEP_COPY_COMPARE = 0x70,
    STEP_CLEAN_COPY_COMPARE = 0x71,
    STEP_QC = 0x80,
    STEP_TIMEOUT = 0xF0,
    STEP_PASS = 0xFF,
    // Convert path: the drive stayed in ROM code after the convert library ran; a failed
    // flash-information read and a failed return to ROM code are stored as step codes too.
    STEP_CONVERT_READ_INFO = 160,
    STEP_CONVERT_FORCE_ROM = 161,
    STEP_CONVERT_STILL_ROM = 996,
    STEP_CONVERT_INFO = 998,
    STEP_CONVERT_INFO_C = 999,
};

// Sub codes: 1..112 check results, 128 a signed-download status, 160.. failing commands
// (their error class says how the transport failed).
enum MP_SUB_ERROR_CODE : int {
    SUB_NONE = 0,
    SUB_NOT_ROMCODE_MODE = 1,
    SUB_NOT_SHIM_MODE = 2,
    SUB_NOT_MPISP_MODE = 3,
    SUB_PRETEST_RESULT = 4,
    SUB_NOT_ISP_MODE = 5,
    SUB_CARD_SIZE = 6,
    SUB_FLASH_ID_USER_SELECT = 7,
    SUB_FLASH_ID_COMPARE = 8,
    SUB_INTEL_FLASH_ID = 9,
    SUB_CE_LAYOUT = 10,
    SUB_NOT_ROM_CODE = 11,
    SUB_NOT_ISP_CODE = 12,
    SUB_FW_NOT_SUPPORT = 13,
    SUB_NOT_4CH = 14,
    SUB_CE_UNBALANCE = 15,
    SUB_ALLOC_RW_BUFFER = 16,
    SUB_ALLOC_CUSTOM_BUFFER = 17,
    SUB_OPEN_CUSTOM_FILE = 18,
    SUB_ALLOC_PATTERN_BUFFER = 19,
    SUB_WRITE = 20,
    SUB_READ = 21,
    SUB_COMPARE = 22,
    SUB_COMPARE_N_BYTES = 23,
    SUB_MODIFY_SN = 24,
    SUB_MODIFY_WWN = 25,
    SUB_MODIFY_MODEL = 26,
    SUB_READ_ISP1_COMPARE = 32,
    SUB_READ_ISP2_COMPARE = 33,
    SUB_NO_RDT_INFO = 34,
    SUB_RDT_RESULT = 35,
    SUB_CHANNEL_DIE_ZERO = 36,
    SUB_DL_ISP_0_1 = 37,
    SUB_DL_ISP_0 = 38,
    SUB_DL_ISP_1 = 39,
    SUB_AUTH_OFFSET_NO_VALUE = 40,
    SUB_AUTH_OFFSET_MISMATCH = 41,
    SUB_PPID_MISMATCH = 42,
    SUB_BACKUP_CAP_RESULT = 43,
    SUB_IDTABLE_MISMATCH = 48,
    SUB_MODEL_MISMATCH = 49,
    SUB_VENDOR_SPECIFIC_MISMATCH = 50,
    SUB_SN_MISMATCH = 51,
    SUB_FW_VERSION_MISMATCH = 52,
    SUB_CID_MISMATCH = 53,
    SUB_WWN_MISMATCH = 54,
    SUB_DRAM_SIZE_MISMATCH = 55,
    SUB_DUAL_DRAM_MISMATCH = 56,
    SUB_DRAM_VENDOR_MISMATCH = 57,
    SUB_DRAM_CLOCK_MISMATCH = 58,
    SUB_PSID_MISMATCH = 64,
    SUB_MSID_MISMATCH = 65,
    SUB_DISK_SIZE_MISMATCH = 66,
    SUB_FORM_FACTOR_MISMATCH = 67,
    SUB_ISP_VERSION_MISMATCH = 68,
    SUB_PRETEST_OPTION_MISMATCH = 69,
    SUB_DRAM_ECC_MISMATCH = 70,
    SUB_FORCE_DRAM_ECC_MISMATCH = 71,
    SUB_DISK_TYPE_MISMATCH = 72,
    SUB_SN_LENGTH_MISMATCH = 73,
    SUB_FLASH_MIXED_GRADE = 112,
    SUB_SIGNED_STATUS = 128,
    SUB_GET_FW_STATUS = 160,
    SUB_CMD_161 = 161,
    SUB_MOVE_CODE = 162,
    SUB_ACTIVE_SHIM = 163,
    SUB_ACTIVE_CODE = 164,
    SUB_CMD_165 = 165,
    SUB_GET_PRETEST_RESULT = 166,
    SUB_CMD_168 = 168,
    SUB_TEST_UNIT_READY = 169,
    SUB_READ_FLASH_ID = 170,
    SUB_READ_ID_TABLE = 171,
    SUB_DL_EFUSE_KEY = 172,
    SUB_WRITE_EFUSE_KEY = 173,
    SUB_WRITE_PRODUCT_FLAG = 174,
    SUB_READ_PARAM = 175,
    SUB_READ_FLASH = 176,
    SUB_READ_RDT_RESULT = 177,
    SUB_FIND_INFO_BLOCK = 178,
    SUB_READ_ERASE_COUNT = 179,
    SUB_READ_SYSTEM_BLOCK_PAGE = 180,
    SUB_CHECK_ISP_DL_STATUS = 181,
    SUB_HARD_RESET = 182,
    SUB_CHECK_INTEL_L06B = 183,
    SUB_ERASE_FLASH = 184,
    SUB_CLEAR_SMART = 185,
    SUB_GET_SUPER_BLOCK_BAD = 186,
    SUB_WRITE_AUTH_OFFSET = 187,
    SUB_READ_AUTH_STATUS = 188,
    SUB_WRITE_PPID = 189,
    SUB_READ_PPID = 190,
    SUB_CHECK_MICRON_B16 = 191,
    SUB_CHECK_INTEL_B16 = 192,
    SUB_RUN_BACKUP_CAP = 193,
    SUB_GET_BACKUP_CAP_RESULT = 194,
    SUB_WRITE_PSID_MSID = 197,
    SUB_UPDATE_PSID_MSID = 198,
    SUB_GET_PSID_MSID = 199,
    SUB_MODIFY_ID_TABLE = 200,
    SUB_GET_CID = 201,
    SUB_NOT_SUPPORT_TCG = 202,
    // Copy-compare settings that cannot run (no sectors per transfer, an empty pattern file, a
    // pattern the schedule names that holds no byte value): refused before any transfer,
    // since the test would hang, divide by zero or write a pattern nobody asked for.
    SUB_CC_LBA_COUNT = 250,
    SUB_CC_EMPTY_FILE = 251,
    SUB_CC_PATTERN = 252,
    // The RDT check on a drive that does not run the self-test firmware: it has no RDT result
    // to read, and the operator is told so rather than shown a bare step code.
    SUB_RDT_NOT_SELFTEST_FW = 253,
    // A step that this build does not carry yet: the run fails there and says so rather than
    // skipping or passing the step.
    SUB_STEP_NOT_AVAILABLE = 254,
};

// The printf format of a step code's text ("Unkown Fail(%.2X)" for codes without their own).
const char* MpStepCodeFormat(int stepCode);
// The printf format of a sub code's text; nullptr for 0, for the two codes whose text comes
// from the engine (4 and 128) and for codes without a text.
const char* MpSubCodeFormat(int subCode);

// What the Status cell's result text is made of.
struct ResultTextInput {
    int stepCode = 0;
    int subCode = 0;
    int errorClass = 0;
    int dllResult = 0;
    std::string pretestText;       // sub code 4
    std::string signedStatusText;  // sub code 128
    std::string failDetail;        // the step's own words, after the sub code's text
    uint16_t capTimerMs = 0;       // sub code 43
    std::string cidOptionName;     // sub code 53: name of the option in errorClass
    int qcOnly = 0;
    int snChangerMode = 0;
    int initCardWithSNChanger = 0;
    std::string firmwareRevision;  // shown after a pass when not empty
};

// The result line of a finished run: "Pass!  " and its variants for step code 255, else the
// step text followed by the sub text.
std::string FormatTestResult(const ResultTextInput& in);
