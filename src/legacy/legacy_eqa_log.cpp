// The EQA log: one small text file per drive and QC run in "Log file\EQA", named after the
// job's serial number, that says whether the serial number, the model name and the firmware
// matched. An earlier file of the same drive is kept while a numbered name is free.
#include <cstdio>
#include <cstring>
#include <string>

#include "legacy/legacy_files.h"
#include "legacy/legacy_qc.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

constexpr size_t kEqaBufferSize = 2048;
constexpr int kMaxLogNumber = 99;

}  // namespace

void NextFreeLogName(std::string* path) {
    if (!mp::FileExists(*path)) return;
    const std::string stem = path->substr(0, path->size() >= 4 ? path->size() - 4 : 0);
    for (int n = 1; n <= kMaxLogNumber; ++n) {
        *path = stem + "_" + std::to_string(n) + ".log";
        if (!mp::FileExists(*path)) return;
    }
    // Every numbered name is taken: the last one is written again.
}

std::string LegacyEqaLogText(int serialFail, int modelFail, int firmwareFail) {
    std::string text;
    text += serialFail ? "EQA Serial Number Fail!\r\n\r\n" : "EQA Serial Number Pass!\r\n\r\n";
    text += modelFail ? "EQA Model name Fail!\r\n\r\n" : "EQA Model name Pass!\r\n\r\n";
    text += firmwareFail ? "EQA Firmware Fail!\r\n\r\n" : "EQA Firmware Pass!\r\n\r\n";
    text.resize(kEqaBufferSize, '\0');
    return text;
}

int TY6395Test::WriteEQALog(int serialFail, int modelFail, int firmwareFail) {
    // The serial number names the file: one that cannot be a file name writes nothing.
    std::string serial;
    if (!LegacyFileName(Job.SerialNumber, sizeof(Job.SerialNumber), &serial)) {
        mp::DebugOutput("EQA log: the serial number cannot name a file");
        Job.ErrorCode = kLegacySaveLogFail;
        return 0;
    }
    std::string path = mp::ProgramPath("\\Log file\\EQA\\" + serial + "_EQA.log");
    NextFreeLogName(&path);
    // The buffer is written as a stream opened in text mode writes it: CR before every LF.
    const std::string bytes = mp::ToTextMode(LegacyEqaLogText(serialFail, modelFail, firmwareFail));
    if (!WriteLegacySharedFile(path, bytes.data(), bytes.size())) {
        mp::DebugOutput("EQA log: cannot create " + path);
        Job.ErrorCode = kLegacySaveLogFail;
        return 0;
    }
    return 1;
}
