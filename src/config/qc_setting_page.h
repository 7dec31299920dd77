// The holder of the configuration that the QC Setting page shows in the QC-station mode: the
// drive-identity, firmware-option and security part of a production configuration, the
// expected ISP firmware version, and the values the page carries without showing them (read
// and written back unchanged). The Qt page sits over one object of this class.
#pragma once

#include <string>

#include "config/config_file.h"

class CQCSettingPage {
public:
    explicit CQCSettingPage(bool publish = true);
    virtual ~CQCSettingPage();
    CQCSettingPage(const CQCSettingPage&) = delete;
    CQCSettingPage& operator=(const CQCSettingPage&) = delete;

    // Program folder, settings path and, when g_ConfigNames has the current entry, g_ConfigName
    // and the configuration path.
    void BuildFilePaths();
    // Program folder + "\Config\" + g_ConfigName + ".ini" (empty for an unsafe name).
    void BuildConfigPath();
    // Reads every key of the page's record (defaults for a missing file or key).
    void LoadConfig();
    // Writes every key of the record, the carried ones included; other keys stay.
    void SaveConfig() const;
    // The save checks that follow the copy of the controls: PSID and MSID lengths when Opal is
    // on, the temperature range. Shows the message and gives 0 on the first refusal.
    int CheckFields(int opal, const std::string& psid, const std::string& msid) const;
    // "Save Config As" copy of the chosen file into "\Config\" under its title.
    int CopyLoadConfigAsFileToDefaultDir() const;

    ConfigValues cfg;
    char m_ISPVersion[9] = {};  // [TEST] ISPVersion, written by this page only

    std::string m_ProgramFolder;
    std::string m_SettingFilePath;
    std::string m_ConfigPath;
    std::string m_SaveAsPath;
    std::string m_SaveAsTitle;

private:
    bool m_Published;
};
