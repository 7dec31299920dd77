// "Set Copy Compare": the ordered pattern list of the copy-compare test, how failures count,
// list or random order and the sectors per transfer (the caller's four values, changed only by
// OK), and the data files of the three file-based patterns ([CopyCmpPattern] Customize1..3).
#pragma once

#include "config/ui/config_dialog_base.h"

class QRadioButton;
class QSlider;
class QTableWidget;

class CSetCopyCompareDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CSetCopyCompareDlg(QWidget* parent = nullptr);
    int DoModalEdit(std::string* order, int* failMode, int* orderMode, int* sectors,
                    const std::string& configPath);
    // Takes the values and the file and shows them (what opening the dialog does).
    void Open(std::string* order, int* failMode, int* orderMode, int* sectors,
              const std::string& configPath);
    void OnAdd();
    void OnRemove();
    void OnClearAll();
    void OnBrowse(int file);

protected:
    void OnOK() override;

private:
    void AddRow(const QString& pattern);

    std::string* m_Order = nullptr;
    int* m_FailMode = nullptr;
    int* m_OrderMode = nullptr;
    int* m_Sectors = nullptr;
    QRadioButton* m_Patterns[15];
    QLineEdit* m_Files[3];
    QPushButton* m_FileButtons[3];
    QTableWidget* m_List;
    QRadioButton* m_Sequential;
    QRadioButton* m_Random;
    QRadioButton* m_OneByte;
    QRadioButton* m_NBytes;
    QRadioButton* m_NBytesStop;
    QSlider* m_Lba;
    QLabel* m_LbaText;
};
