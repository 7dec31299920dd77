// "Bad Block Information File...": makes bad-block information files for tests, by adding random
// bad blocks to an existing file ("Add BadBlock") or from nothing ("Create New BadBlock"), in
// the AGAND or the Non-AGAND entry layout. Nothing in the station opens it. Controls carry the
// object names "idc<id>": radios idc1240 (AGAND) and idc1243 (Non-AGAND), edits idc1241
// (Total MU), idc1242 (Page No), idc1247 (Total BB) of the AGAND layout and idc1244, idc1248 of
// the Non-AGAND layout, buttons idc1245 "Add BadBlock", idc1246 "Create New BadBlock", idc2
// "Exit", progress bar idc1133.
#pragma once

#include <QDialog>

#include "tools/bad_block_info_file.h"

class FileChooser;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class CBadBlockInfoFileDlg : public QDialog {
    Q_OBJECT
public:
    // chooser: the open and save choosers to ask (the station's own when none).
    explicit CBadBlockInfoFileDlg(QWidget* parent = nullptr, FileChooser* chooser = nullptr);
    ~CBadBlockInfoFileDlg() override;

    void OnInitDialog();
    int exec() override;
    // Not while a file is being made: the buttons are off then and closing waits.
    void reject() override;

public slots:
    void OnRadioAGAND();
    void OnRadioNonAGAND();
    void OnButtonAddBadBlock();
    void OnButtonCreateNewBadBlock();

private:
    void Generate(bool fromSource);
    void SetBusy(bool busy);
    BadBlockFields ReadFields() const;

    FileChooser* chooser_;
    FileChooser* ownChooser_ = nullptr;
    bool busy_ = false;
    QRadioButton* agand_;
    QRadioButton* nonAgand_;
    QLineEdit* agandTotalMu_;
    QLineEdit* pageNo_;
    QLineEdit* agandTotalBb_;
    QLineEdit* nonAgandTotalMu_;
    QLineEdit* nonAgandTotalBb_;
    QPushButton* add_;
    QPushButton* createNew_;
    QPushButton* exit_;
    QProgressBar* progress_;
};
