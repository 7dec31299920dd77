// A production page for the benchmarks' drive scans: it shows nothing and enables every port.
#pragma once

#include <string>

#include "app/drive_scan.h"

class QuietScanPage : public ScanPage {
public:
    void FocusPortList() override {}
    void ShowSpendLabel(const std::string&) override {}
    void EnableRunControls(int, int) override {}
    void SetScanButtonText(const std::string&) override {}
    void ReadPortCheckBoxes(int enable[17]) override {
        for (int p = 0; p <= 16; ++p) enable[p] = p > 0;
    }
    void UpdatePortView(int, int, int, const std::string&, int, const std::string&, mp::ColorRef,
                        int, int) override {}
    void LoadButtonBitmap(int, int) override {}
    void SetPortCell(int, int, const std::string&) override {}
};
