// The letters the drive scan leaves out: ticked in "Ignore Volume Settings", kept in the
// bypass-volume map and in g_BypassVolume.
#pragma once

#include "config/ui/config_dialog_base.h"

class CIgnoreVolumeDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CIgnoreVolumeDlg(QWidget* parent = nullptr);
    void OnInitDialog();
    // Runs the dialog; from a worker thread it runs on the UI thread while the worker waits.
    static int RunFromAnyThread();

protected:
    void OnOK() override;

private:
    QCheckBox* m_Letters[24];
    QCheckBox* m_All;
};
