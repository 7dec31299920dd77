// "Adjust which Channel and CE Enable": which of the 4 x 8 chip positions a configuration may
// use, pre-filled from the chips the last scanned drive reported and saved as the channel
// masks [CID] RestrictCH0CE .. RestrictCH3CE.
#pragma once

#include <cstdint>

#include "config/ui/config_dialog_base.h"

class CAdjustChannelCEDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CAdjustChannelCEDlg(QWidget* parent = nullptr);
    int DoModalEdit(const uint8_t* flashInfo1024, const std::string& configPath);
    // Takes the reply and the file and shows them (what opening the dialog does).
    void Open(const uint8_t* flashInfo1024, const std::string& configPath);
    // Ticks every present chip again (the "Restore Orig." button).
    void SetPresence();

protected:
    void OnOK() override;

private:
    QCheckBox* Chip(int ce, int channel) const { return m_Chips[ce][channel]; }

    uint8_t m_FlashInfo[1024] = {};
    uint8_t m_Present[32] = {};  // position 4 x CE + channel
    QCheckBox* m_Chips[8][4];
    QCheckBox* m_Channels[4];
    QCheckBox* m_Ces[8];
    QCheckBox* m_NoRestriction;
};
