// Placeholder bodies until the ISP read-back and CID comparison stages are in.
#include "legacy/legacy_qc_checks.h"

int LegacyQcIspReadback(TY6395Test* t, uint8_t* cidBlock, int* firmwareEqaFlag) {
    (void)t;
    (void)cidBlock;
    (void)firmwareEqaFlag;
    return 0;
}

int LegacyQcCompareCid(TY6395Test* t, const uint8_t* cidBlock, const uint8_t* paramBlock,
                       const LegacyQcSettings& settings, const std::string& cidFilePath) {
    (void)t;
    (void)cidBlock;
    (void)paramBlock;
    (void)settings;
    (void)cidFilePath;
    return 0;
}
