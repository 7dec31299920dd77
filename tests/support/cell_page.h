// A scan page that keeps what the scans leave per port: the status text and colour, the
// button caption and the cells. Scans on other threads may write it; read it after they end.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/drive_scan.h"

namespace mptest {

class CellPage : public ScanPage {
public:
    struct Port {
        std::string status, caption;
        int colour = -1;
        std::map<int, std::string> cells;
    };
    CellPage() {
        for (int p = 1; p <= 16; ++p) checked[p] = 1;
    }
    void FocusPortList() override {}
    void ShowSpendLabel(const std::string&) override {}
    void EnableRunControls(int, int) override {}
    void SetScanButtonText(const std::string& text) override {
        std::lock_guard<std::mutex> g(lock);
        scanTexts.push_back(text);
    }
    void ReadPortCheckBoxes(int enable[17]) override {
        for (int p = 0; p <= 16; ++p) enable[p] = checked[p];
    }
    void UpdatePortView(int port, int setStatus, int colour, const std::string& text, int setButton,
                        const std::string& caption, mp::ColorRef, int, int) override {
        std::lock_guard<std::mutex> g(lock);
        if (setStatus) {
            ports[port].cells.clear();
            ports[port].status = text;
            ports[port].colour = colour;
        }
        if (setButton) ports[port].caption = caption;
    }
    void LoadButtonBitmap(int, int) override {}
    void SetPortCell(int port, int logical, const std::string& text) override {
        std::lock_guard<std::mutex> g(lock);
        ports[port].cells[logical] = text;
    }

    std::mutex lock;
    std::map<int, Port> ports;
    std::vector<std::string> scanTexts;
    int checked[17] = {};  // the port check boxes
};

}  // namespace mptest
