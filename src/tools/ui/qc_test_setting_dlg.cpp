/*
 * Shows a set of QC checks with their expected values, lets the operator edit them and writes them
 * to a setting file. The caller fills items, settings and programFolder, then exec() copies them
 * into the controls. On OK the controls are read back into the same members and written to the
 * file picked in the save chooser. The result travels back through the dialog code and savedName,
 * which stays empty when saving was skipped. Item 5, the capacity, has a checkable group box
 * instead of a check box, so check_[5] is null and code that walks the items must treat it apart.
 */
#include "tools/ui/qc_test_setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "controls/file_chooser.h"
#include "platform/message_sink.h"
#include "tools/ui/qc_page_controls.h"

namespace {

// The sizes the IDEMA combo offers, ascending, with their capacity index.
struct IdemaEntry {
    const char* text;
    // Kept as the combo entry's item data; this number, not the entry's position, is what goes
    // into CAPACITY.
    int index;
};
// The sizes are sorted but the indexes are not: "128GB" is at position 10 and carries index 1. An
// entry can be inserted anywhere without changing what existing files mean, as long as the indexes
// stay.
constexpr IdemaEntry kIdemaEntries[] = {
    {"15GB", 29},   {"16GB", 27},  {"30GB", 20},  {"32GB", 26}, {"60GB", 7},   {"64GB", 8},
    {"80GB", 23},   {"90GB", 28},  {"100GB", 24}, {"120GB", 6}, {"128GB", 1},  {"160GB", 17},
    {"220GB", 31},  {"240GB", 9},  {"250GB", 10}, {"256GB", 2}, {"320GB", 18}, {"384GB", 21},
    {"460GB", 30},  {"480GB", 11}, {"500GB", 12}, {"512GB", 3}, {"640GB", 25}, {"960GB", 15},
    {"1000GB", 16}, {"1024GB", 4},
};

using qcui::Combo;
using qcui::Edit;
using qcui::Named;
using qcui::Select;

// An edit's text as the file keeps it: at most width Latin-1 characters.
void TakeText(const QLineEdit* edit, char* out, size_t width) {
    // Converted before it is cut, so width counts bytes of the stored form.
    const QByteArray bytes = edit->text().toLatin1().left(static_cast<int>(width));
    // Clears width + 1 bytes, so out must have room for the terminator: a width of 8 needs a
    // 9-byte field. Shorter text leaves the rest zero, with nothing of an earlier value behind it.
    std::memset(out, 0, width + 1);
    std::memcpy(out, bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

CQCTestSettingDlg::CQCTestSettingDlg(QWidget* parent, FileChooser* chooser)
    : QDialog(parent), chooser_(chooser) {
    // ownChooser_ is set only when the dialog creates the chooser itself. The destructor deletes
    // just that one, and a chooser passed in remains the caller's.
    if (!chooser_) chooser_ = ownChooser_ = new QtFileChooser;
    setObjectName(QStringLiteral("qcTestSettingDlg"));
    setWindowTitle(QStringLiteral("QC Setting"));

    // The position in these arrays is the item number used in items and check_. The null at 5
    // makes the loop below create no check box for the capacity.
    const char* checkTexts[] = {"Model Name", "Serial Number", "FW Version", "Bad Block (Dec)",
                                "SATA Speed", nullptr,         "NCQ",        "DRAM Size"};
    const int checkIds[] = {1816, 1817, 1819, 1821, 1818, 1820, 1824, 1822};
    for (int i = 0; i < kQcTestItems; ++i)
        if (checkTexts[i])
            check_[i] = Named(new QCheckBox(QString::fromLatin1(checkTexts[i])), checkIds[i]);

    model_ = Edit(1825, 40);
    serial_ = Edit(1826, 20);
    firmware_ = Edit(1828, 8);
    badBlock_ = Edit(1830, 4);
    // The position of an entry is the value saved, so Gen1 is 0 and Gen3 is 2. Reordering or
    // inserting entries here would change the meaning of existing files; the same holds for the
    // NCQ and DRAM combos.
    speed_ = Combo(1827, {"Gen1 (1.5Gb/s)", "Gen2 (3Gb/s) ", "Gen3 (6Gb/s) "});
    ncq_ = Combo(1833, {"Disable", "Enable"});
    dram_ = Combo(1831, {"16MB", "32MB", "64MB", "128MB", "256MB", "512MB", "1-GB", "2-GB"});
    idemaSizes_ = Named(new QComboBox, 1834);
    sectors_ = Edit(2322, 10);
    idema_ = Named(new QRadioButton(QStringLiteral("IDEMA")), 2320);
    manual_ = Named(new QRadioButton(QStringLiteral("Manual")), 2321);
    // The two radios are switched by their handlers, not as one exclusive group: neither may
    // be on when the file names no capacity type.
    idema_->setAutoExclusive(false);
    manual_->setAutoExclusive(false);
    ok_ = Named(new QPushButton(QStringLiteral("OK")), 2323);
    ok_->setDefault(true);

    auto* grid = new QGridLayout;
    int row = 0;
    // Needs an item that has a check box, which is why the calls below go from 4 to 6. A null
    // limit leaves the third column of the row empty.
    const auto addRow = [&](int item, QWidget* value, const char* limit) {
        grid->addWidget(check_[item], row, 0);
        grid->addWidget(value, row, 1);
        if (limit) grid->addWidget(new QLabel(QString::fromLatin1(limit)), row, 2);
        ++row;
    };
    addRow(0, model_, "40");
    addRow(1, serial_, "20");
    addRow(2, firmware_, "8");
    addRow(3, badBlock_, nullptr);
    addRow(4, speed_, nullptr);
    addRow(6, ncq_, nullptr);
    addRow(7, dram_, nullptr);
    // Wide enough for 40 of the letter W, matching the 40 characters the model edit accepts.
    grid->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QString(40, QLatin1Char('W'))));

    // Being checkable, the group box plays the part of item 5's check box, and Qt disables its
    // children while it is unchecked.
    capacity_ = Named(new QGroupBox(QStringLiteral("    Capacity")), 1820);
    capacity_->setCheckable(true);
    auto* capacityGrid = new QGridLayout(capacity_);
    capacityGrid->addWidget(idema_, 0, 0);
    capacityGrid->addWidget(idemaSizes_, 0, 1);
    capacityGrid->addWidget(manual_, 1, 0);
    capacityGrid->addWidget(sectors_, 1, 1);
    capacityGrid->addWidget(new QLabel(QStringLiteral("Sectors")), 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(capacity_);
    layout->addLayout(buttons);

    // clicked is emitted for the user's clicks but not for setChecked(), so OnInitDialog has to
    // run the handlers itself.
    const auto bind = [this](QAbstractButton* b, void (CQCTestSettingDlg::*slot)()) {
        connect(b, &QAbstractButton::clicked, this, slot);
    };
    bind(check_[0], &CQCTestSettingDlg::OnCheckModelName);
    bind(check_[1], &CQCTestSettingDlg::OnCheckSerialNumber);
    bind(check_[2], &CQCTestSettingDlg::OnCheckFWVersion);
    bind(check_[3], &CQCTestSettingDlg::OnCheckBadBlock);
    bind(check_[4], &CQCTestSettingDlg::OnCheckSATASpeed);
    bind(check_[6], &CQCTestSettingDlg::OnCheckNCQ);
    bind(check_[7], &CQCTestSettingDlg::OnCheckDRAMSize);
    connect(capacity_, &QGroupBox::clicked, this, &CQCTestSettingDlg::OnCheckCapacity);
    bind(idema_, &CQCTestSettingDlg::OnRadioIDEMA);
    bind(manual_, &CQCTestSettingDlg::OnRadioManual);
    bind(ok_, &CQCTestSettingDlg::OnButtonOK);
}

CQCTestSettingDlg::~CQCTestSettingDlg() { delete ownChooser_; }

// The members are loaded into the controls on every call, so they must be filled before exec() and
// not after it.
int CQCTestSettingDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CQCTestSettingDlg::OnInitDialog() {
    const QcConfigRecord& s = settings;
    // Sets the check box from the item and then runs its handler, so that the value control beside
    // it is enabled or disabled to match.
    const auto setCheck = [this](int item, void (CQCTestSettingDlg::*handler)()) {
        check_[item]->setChecked(items[item] != 0);
        (this->*handler)();
    };
    setCheck(0, &CQCTestSettingDlg::OnCheckModelName);
    // strnlen stops at the field's width, so a text that fills all 40 bytes without a terminator
    // is not read past its end. The serial number and firmware are read the same way with 20 and
    // 8.
    model_->setText(QString::fromLatin1(s.MODELNAME, static_cast<int>(strnlen(s.MODELNAME, 40))));
    setCheck(1, &CQCTestSettingDlg::OnCheckSerialNumber);
    serial_->setText(QString::fromLatin1(s.SN, static_cast<int>(strnlen(s.SN, 20))));
    setCheck(2, &CQCTestSettingDlg::OnCheckFWVersion);
    firmware_->setText(QString::fromLatin1(s.FWVERSION, static_cast<int>(strnlen(s.FWVERSION, 8))));
    setCheck(3, &CQCTestSettingDlg::OnCheckBadBlock);
    badBlock_->setText(QString::number(s.BADBLOCK));
    setCheck(4, &CQCTestSettingDlg::OnCheckSATASpeed);
    Select(speed_, s.SATASPEED);
    setCheck(6, &CQCTestSettingDlg::OnCheckNCQ);
    Select(ncq_, s.NCQ);
    setCheck(7, &CQCTestSettingDlg::OnCheckDRAMSize);
    Select(dram_, s.DRAMSIZE);

    capacity_->setChecked(items[5] != 0);
    // Has to come before the search below, which looks through the combo's entries.
    FillIdemaCombo();
    // DISKSIZETYPE decides how CAPACITY is read: with 0 it is an IDEMA index, with 1 a sector
    // count. Another type turns neither radio on.
    if (s.DISKSIZETYPE == 0) {
        idemaSizes_->setCurrentIndex(FindIdemaComboIndex(s.CAPACITY));
        OnRadioIDEMA();
    } else if (s.DISKSIZETYPE == 1) {
        sectors_->setText(QString::number(static_cast<uint32_t>(s.CAPACITY)));
        OnRadioManual();
    }
    OnCheckCapacity();
}

void CQCTestSettingDlg::FillIdemaCombo() {
    // Clearing first keeps a second OnInitDialog from listing the sizes twice.
    idemaSizes_->clear();
    for (const IdemaEntry& e : kIdemaEntries)
        idemaSizes_->addItem(QString::fromLatin1(e.text), e.index);
    idemaSizes_->setCurrentIndex(0);
}

// Translates a stored index into a combo position: index 6 gives 9, the place of "120GB", while
// index 5 is not offered and gives -1. Passing -1 to setCurrentIndex clears the selection, and
// ReadControls relies on that to keep the file's value.
int CQCTestSettingDlg::FindIdemaComboIndex(uint64_t index) const {
    for (int i = 0; i < idemaSizes_->count(); ++i)
        if (idemaSizes_->itemData(i).toULongLong() == index) return i;
    return -1;
}

// These handlers only enable or disable. The value stays in a disabled control, and ReadControls
// still reads it, so switching a check off does not lose its expected value.
void CQCTestSettingDlg::OnCheckModelName() { model_->setEnabled(check_[0]->isChecked()); }
void CQCTestSettingDlg::OnCheckSerialNumber() { serial_->setEnabled(check_[1]->isChecked()); }
void CQCTestSettingDlg::OnCheckFWVersion() { firmware_->setEnabled(check_[2]->isChecked()); }
void CQCTestSettingDlg::OnCheckBadBlock() { badBlock_->setEnabled(check_[3]->isChecked()); }
void CQCTestSettingDlg::OnCheckSATASpeed() { speed_->setEnabled(check_[4]->isChecked()); }
void CQCTestSettingDlg::OnCheckNCQ() { ncq_->setEnabled(check_[6]->isChecked()); }
void CQCTestSettingDlg::OnCheckDRAMSize() { dram_->setEnabled(check_[7]->isChecked()); }

void CQCTestSettingDlg::OnCheckCapacity() {
    const bool on = capacity_->isChecked();
    // Only the radios are switched here. Which of the size combo and the sector edit is usable
    // depends on the radio chosen, and the two radio handlers settle that.
    idema_->setEnabled(on);
    manual_->setEnabled(on);
}

void CQCTestSettingDlg::OnRadioIDEMA() {
    // Without auto-exclusion a click on a radio that is already on turns it off, so the handler
    // sets it again. The other radio has to be cleared by hand for the same reason.
    idema_->setChecked(true);
    idemaSizes_->setEnabled(true);
    manual_->setChecked(false);
    sectors_->setEnabled(false);
}

void CQCTestSettingDlg::OnRadioManual() {
    manual_->setChecked(true);
    sectors_->setEnabled(true);
    idema_->setChecked(false);
    idemaSizes_->setEnabled(false);
}

void CQCTestSettingDlg::ReadControls() {
    // The test for item 5 comes first, so the null check_[5] is never dereferenced.
    for (int i = 0; i < kQcTestItems; ++i)
        items[i] = (i == 5 ? capacity_->isChecked() : check_[i]->isChecked()) ? 1 : 0;
    QcConfigRecord& s = settings;
    TakeText(model_, s.MODELNAME, 40);
    TakeText(serial_, s.SN, 20);
    TakeText(firmware_, s.FWVERSION, 8);
    // An empty edit gives 0.
    s.BADBLOCK = atoi(badBlock_->text().toLatin1().constData());
    s.SATASPEED = speed_->currentIndex();
    s.NCQ = ncq_->currentIndex();
    s.DRAMSIZE = dram_->currentIndex();
    // With neither radio on, both branches are passed over and the capacity type stays as it was
    // loaded.
    if (idema_->isChecked()) {
        s.DISKSIZETYPE = 0;
        // An index the combo does not offer stays as the file had it until one is picked.
        if (idemaSizes_->currentIndex() >= 0) s.CAPACITY = idemaSizes_->currentData().toULongLong();
    } else if (manual_->isChecked()) {
        s.DISKSIZETYPE = 1;
        s.CAPACITY =
            static_cast<uint32_t>(strtoull(sectors_->text().toLatin1().constData(), nullptr, 10));
    }
    // Also covers a capacity kept from the file: only its low 32 bits remain, so 0x100000005
    // becomes 5.
    s.CAPACITY &= 0xFFFFFFFFu;
}

// Writes items and settings as they stand, so ReadControls must have run before.
int CQCTestSettingDlg::SaveQcSettingFile() {
    FileChooserRequest request;
    request.filter = "ini Files (*.ini)|*.ini|*.*||";
    request.folder = programFolder + "/QC/";
    request.askCreate = true;
    std::string chosen;
    if (!chooser_->ChooseSaveFile(request, &chosen)) {
        // Cancelling the chooser leads to this question. Yes ends the dialog with savedName still
        // empty, which tells the page that no file was written; No returns to the dialog.
        return mp::ShowMessage("Not selected any file to save new setting, skip it?", "WARNING",
                               mp::MB_YESNO | mp::MB_ICONWARNING) == mp::IDYES
                   ? 1
                   : 0;
    }
    std::string target, title;
    if (!QcSaveTarget(chosen, &target, &title)) {
        mp::ShowMessage("Not a valid file name, nothing is saved.\r\nFile = " + chosen, "ERROR",
                        mp::MB_OK | mp::MB_ICONERROR);
        return 0;
    }
    if (!WriteQcTestSettings(target, items, settings)) {
        mp::ShowMessage("Can't write the QC setting file.\r\nFile = " + target, "ERROR",
                        mp::MB_OK | mp::MB_ICONERROR);
        return 0;
    }
    // Set only once the file is written. It holds the title and not the path, because the page
    // looks it up among the combo's entries.
    savedName = title;
    return 1;
}

void CQCTestSettingDlg::OnButtonOK() {
    // The file keeps a 32-bit count: a larger one would be saved wrapped and no drive could
    // ever match it.
    const std::string sectors = sectors_->text().toLatin1().toStdString();
    // The edit takes ten characters, so a number such as 4294967296 can be typed; cut to 32 bits
    // it would become 0. The count is checked only when Manual is on, since otherwise the edit is
    // not saved.
    if (manual_->isChecked() && strtoull(sectors.c_str(), nullptr, 10) > 0xFFFFFFFFull) {
        mp::ShowMessage("The sector count " + sectors + " is above 4294967295, nothing is saved.",
                        "ERROR", mp::MB_OK | mp::MB_ICONERROR);
        return;
    }
    // Fills the members that SaveQcSettingFile writes. If saving fails, the dialog stays open with
    // the operator's entries still in the controls.
    ReadControls();
    if (SaveQcSettingFile()) accept();
}
