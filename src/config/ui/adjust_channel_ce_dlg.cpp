/*
 * Shows a grid of 8 CE rows by 4 channel columns and turns the ticked chips into four per-channel
 * CE masks in the configuration file. Open copies the scan reply, lets SetPresence work out which
 * chips exist, then applies the masks already saved. OnOK walks the grid again, keeps the dialog
 * open on an empty or inconsistent choice, and otherwise writes the masks and accepts.
 */
#include "config/ui/adjust_channel_ce_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "device/ce_layout.h"
#include "device/device_tables.h"
#include "device/switch_block.h"
#include "platform/message_sink.h"

namespace {
// "No Restriction" is remembered for the rest of the station's run.
bool s_NoRestriction = false;
}  // namespace

CAdjustChannelCEDlg::CAdjustChannelCEDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("AdjustChannelCEDlg");
    setWindowTitle("Adjust which Channel and CE Enable");
    auto* layout = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int c = 0; c < 4; ++c) {
        grid->addWidget(new QLabel(QString("Channel %1").arg(c), this), 0, 2 + c);
        m_Channels[c] = NewCheck(QString("Channel%1").arg(c).toLatin1().constData(), "");
        m_Channels[c]->setAccessibleName(QString("Whole channel %1").arg(c));
        grid->addWidget(m_Channels[c], 1, 2 + c);
        // clicked comes from the user and not from setChecked, so code that ticks boxes never sets
        // off a whole column. The box is a one-way shortcut: OnOK reads the chips alone.
        connect(m_Channels[c], &QCheckBox::clicked, this, [this, c](bool on) {
            for (int n = 0; n < 8; ++n)
                if (m_Present[4 * n + c]) Chip(n, c)->setChecked(on);
        });
    }
    for (int n = 0; n < 8; ++n) {
        m_Ces[n] = NewCheck(QString("CE%1").arg(n).toLatin1().constData(), "");
        m_Ces[n]->setAccessibleName(QString("Whole CE %1").arg(n));
        grid->addWidget(m_Ces[n], 2 + n, 0);
        grid->addWidget(new QLabel(QString("CE %1").arg(n), this), 2 + n, 1);
        connect(m_Ces[n], &QCheckBox::clicked, this, [this, n](bool on) {
            for (int c = 0; c < 4; ++c)
                if (m_Present[4 * n + c]) Chip(n, c)->setChecked(on);
        });
        for (int c = 0; c < 4; ++c) {
            // The object name puts the channel first, the array the CE: "Chip2_5" is
            // m_Chips[5][2].
            m_Chips[n][c] = NewCheck(QString("Chip%1_%2").arg(c).arg(n).toLatin1().constData(), "");
            m_Chips[n][c]->setAccessibleName(QString("Channel %1 CE %2").arg(c).arg(n));
            grid->addWidget(m_Chips[n][c], 2 + n, 2 + c);
        }
    }
    layout->addLayout(grid);
    auto* side = new QVBoxLayout;
    auto* save = NewButton("OK", "Save");
    save->setDefault(true);
    auto* restore = NewButton("RestoreOrig", "Restore Orig.");
    auto* cancel = NewButton("Cancel", "Cancel");
    m_NoRestriction = NewCheck("NoRestriction", "No Restriction");
    for (QWidget* w : {static_cast<QWidget*>(save), static_cast<QWidget*>(restore),
                       static_cast<QWidget*>(cancel), static_cast<QWidget*>(m_NoRestriction)})
        side->addWidget(w);
    side->addStretch(1);
    layout->addLayout(side);
    connect(save, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(restore, &QPushButton::clicked, this, [this] { SetPresence(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Stored at the click, so the choice stays even when the dialog is then cancelled.
    connect(m_NoRestriction, &QCheckBox::clicked, this, [](bool on) { s_NoRestriction = on; });
}

int CAdjustChannelCEDlg::DoModalEdit(const uint8_t* flashInfo1024, const std::string& configPath) {
    Open(flashInfo1024, configPath);
    return exec();
}

void CAdjustChannelCEDlg::SetPresence() {
    memset(m_Present, 0, sizeof m_Present);
    const bool found = g_FoundDeviceCount > 0;
    if (found) {
        uint32_t masks[kCeMaskCount] = {};
        BuildChannelMasks(m_FlashInfo, masks);
        // Each mask holds one CE with a bit per channel: masks[2] = 0x5 marks channels 0 and 2 of
        // CE 2, which are m_Present[8] and m_Present[10].
        for (int n = 0; n < 8; ++n)
            for (int c = 0; c < 4; ++c) m_Present[4 * n + c] = (masks[n] >> c) & 1;
    }
    for (int n = 0; n < 8; ++n) {
        for (int c = 0; c < 4; ++c) {
            const bool present = m_Present[4 * n + c] != 0;
            Chip(n, c)->setChecked(present);
            // Without a scanned drive every position stays open to a hand-made choice.
            Chip(n, c)->setEnabled(present || !found);
        }
    }
}

void CAdjustChannelCEDlg::Open(const uint8_t* flashInfo1024, const std::string& configPath) {
    // Reads a full 1024 bytes from the caller. The copy lets "Restore Orig." rebuild the ticks
    // later without the caller's buffer.
    memcpy(m_FlashInfo, flashInfo1024, sizeof m_FlashInfo);
    SetConfigPath(configPath);
    // Has to come before the saved masks are applied, since they are combined with m_Present.
    SetPresence();
    uint8_t masks[4];
    for (int c = 0; c < 4; ++c)
        masks[c] = static_cast<uint8_t>(
            ReadInt("CID", ("RestrictCH" + std::to_string(c) + "CE").c_str(), 0));
    // Four zero masks, also the result of missing keys, count as no saved choice and leave the
    // ticks of SetPresence alone.
    if (masks[0] || masks[1] || masks[2] || masks[3]) {
        for (int n = 0; n < 8; ++n)
            for (int c = 0; c < 4; ++c)
                Chip(n, c)->setChecked(((masks[c] >> n) & 1) && m_Present[4 * n + c]);
    }
    m_NoRestriction->setVisible(g_ShowNoRestriction != 0);
    m_NoRestriction->setChecked(s_NoRestriction);
}

void CAdjustChannelCEDlg::OnOK() {
    uint8_t channelMasks[4] = {};
    uint32_t ceMasks[kCeMaskCount] = {};
    for (int n = 0; n < 8; ++n) {
        for (int c = 0; c < 4; ++c) {
            if (!Chip(n, c)->isChecked()) continue;
            // One tick is noted both ways, by channel for the file and by CE for the rule check:
            // CE 1 of channel 2 sets channelMasks[2] to 0x02 and ceMasks[1] to 0x04.
            channelMasks[c] |= static_cast<uint8_t>(1u << n);
            ceMasks[n] |= 1u << c;
        }
    }
    if (!channelMasks[0] && !channelMasks[1] && !channelMasks[2] && !channelMasks[3]) {
        mp::ShowMessage("No CE is checked, please select again! ", "No CE be checked",
                        mp::MB_ICONWARNING);
        return;
    }
    // Checked before the first write, so a refused choice leaves the file as it was.
    if (!IsCEMaskConsistent(ceMasks)) {
        mp::ShowMessage(
            "Flash CE selection is illeagal, please select again!\r\nMay violate the beleow "
            "rules!\r\n(1)CE0 of CHx not checked, but CE1-7 of CHx checked\r\n(2)CEx checked "
            "need to be sequential\r\n(3)CE0 of CH0 must be checked\r\n",
            "Flash CE selection has issue", mp::MB_ICONWARNING);
        return;
    }
    // Zero masks are written too, otherwise an older mask of an unticked channel would stay in
    // force.
    for (int c = 0; c < 4; ++c)
        WriteInt("CID", ("RestrictCH" + std::to_string(c) + "CE").c_str(), channelMasks[c]);
    accept();
}
