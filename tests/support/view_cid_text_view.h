// The engineering window's logic over a table of control texts, for tests that drive
// ViewCidCore without widgets: texts, combo selections, checks and the hex view are plain
// members; typing into an edit runs its change handler; the file dialogs answer with the paths
// set beforehand (empty: Cancel).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engineering/view_cid_core.h"

namespace mptest {

class TextView : public ViewCidCore {
public:
    std::map<int, std::string> texts;
    std::map<int, int> combos;
    std::map<int, bool> checks, enabled, shown;
    std::vector<uint8_t> hex;
    int hexFirst = -1, refreshes = 0;
    int layout = -1;
    std::function<void()> onRefresh;
    std::string openPath, savePath;      // the file dialogs' answers; empty: Cancel
    std::vector<std::string> saveNames;  // the default names the save dialog was opened with
    int opens = 0;                       // times the open dialog was shown
    std::vector<int> progress;

    // Typing into a control: its change handler runs.
    void Type(int id, const std::string& text) { SetItemText(id, text); }

protected:
    std::string GetItemText(int id) const override {
        auto it = texts.find(id);
        return it == texts.end() ? "" : it->second;
    }
    void SetItemText(int id, const std::string& text) override {
        texts[id] = text;
        if (id == IDC_EDIT_PORT) OnChangeEditPort();
        if (id == IDC_EDIT_LBA) OnChangeEditLBA();
        if (id == IDC_EDIT_COUNT) OnChangeEditCount();
        if (id == IDC_EDIT_STARTBLOCK) OnChangeEditStartBlock();
        if (id == IDC_EDIT_TESTLOOP) OnChangeEditTestLoop();
    }
    void FillCombo(int, const std::vector<std::string>&) override {}
    int GetComboSel(int id) const override {
        auto it = combos.find(id);
        return it == combos.end() ? -1 : it->second;
    }
    void SetComboSel(int id, int index) override { combos[id] = index; }
    bool IsChecked(int id) const override {
        auto it = checks.find(id);
        return it != checks.end() && it->second;
    }
    void SetChecked(int id, bool c) override { checks[id] = c; }
    void EnableItem(int id, bool e) override { enabled[id] = e; }
    void ShowItem(int id, bool s) override { shown[id] = s; }
    void LimitText(int, int) override {}
    void RefreshHexView(const uint8_t* data, int length, int firstByte) override {
        hex.assign(data, data + length);
        hexFirst = firstByte;
        ++refreshes;
        if (onRefresh) onRefresh();
    }
    int GetHexData(uint8_t* out, int max) const override {
        const int n = std::min<int>(max, static_cast<int>(hex.size()));
        if (n > 0) std::memcpy(out, hex.data(), n);
        return n;
    }
    int GetHexLength() const override { return static_cast<int>(hex.size()); }
    void ApplyLayout(bool extended) override { layout = extended; }
    void SetProgressPos(int percent) override { progress.push_back(percent); }
    bool PickOpenFile(const char*, const std::string&, std::string* path) override {
        ++opens;
        *path = openPath;
        return !openPath.empty();
    }
    bool PickSaveFile(const char*, const std::string&, const std::string& name,
                      std::string* path) override {
        saveNames.push_back(name);
        *path = savePath;
        return !savePath.empty();
    }
};

}  // namespace mptest
