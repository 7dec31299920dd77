// The file choosers of the configuration commands ("Save Config As", "Load Config from").
// The page asks through this interface so that tests can answer in place of an operator.
#pragma once

#include <string>

class ConfigFileDialogs {
public:
    virtual ~ConfigFileDialogs() = default;
    // Ask for a file in folder with the "ini Files (*.ini)" filter; true and the chosen path
    // (Linux form) on OK, false on Cancel. The open chooser takes only an existing file.
    virtual bool ChooseSaveFile(const std::string& folder, std::string* path) = 0;
    virtual bool ChooseOpenFile(const std::string& folder, std::string* path) = 0;
};

// The station's choosers (QFileDialog).
class QtConfigFileDialogs : public ConfigFileDialogs {
public:
    bool ChooseSaveFile(const std::string& folder, std::string* path) override;
    bool ChooseOpenFile(const std::string& folder, std::string* path) override;
};
