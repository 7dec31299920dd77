/*
 * Edits one QC setting file: it loads the file named by selectedName, shows its values and writes
 * them to a file picked in the save chooser. exec() fills the controls, OnOK collects them into a
 * fresh QcToolSettings and saves it, and savedName tells the page which entry to select. The nine
 * checks share one numbering across labels, ids, handlers and stored items. The capacity combo has
 * two alternative lists, one for each radio, so its stored position has a meaning only together
 * with the size type.
 */
#include "tools/ui/qc_tool_setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/file_chooser.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "tools/ui/qc_page_controls.h"

namespace {

using qcui::Combo;
using qcui::Edit;
using qcui::Named;
using qcui::Select;

// Gives the text as Latin-1 bytes, the form in which OnInitDialog turns the stored strings back
// into text.
std::string Text(const QLineEdit* edit) { return edit->text().toLatin1().toStdString(); }

}  // namespace

CQCToolSettingDlg::CQCToolSettingDlg(QWidget* parent, FileChooser* chooser)
    : QDialog(parent), chooser_(chooser) {
    // A chooser created here is remembered in ownChooser_ for the destructor to delete; one passed
    // in is left to its owner.
    if (!chooser_) chooser_ = ownChooser_ = new QtFileChooser;
    setObjectName(QStringLiteral("qcToolSettingDlg"));
    setWindowTitle(QStringLiteral("QC Setting"));

    // The position is the item number. checkIds, values and handlers below follow the same order,
    // so a change to one of them needs the same change in the others.
    const char* checkTexts[kQcToolItems] = {"Model Name", "Serial Number", "FW Version",
                                            "Bad Block",  "SATA Speed",    "Capacity (GB)",
                                            "DRAM Size",  "Flash Mode",    "NCQ"};
    const int checkIds[kQcToolItems] = {1816, 1817, 1819, 1821, 1818, 1820, 1822, 1823, 1824};
    for (int i = 0; i < kQcToolItems; ++i)
        check_[i] = Named(new QCheckBox(QString::fromLatin1(checkTexts[i])), checkIds[i]);

    model_ = Edit(1825, 40);
    serial_ = Edit(1826, 20);
    firmware_ = Edit(1828, 8);
    badBlock_ = Edit(1830, 3);
    // The entry's position is what the file stores: "6Gb" is saved as 2. New entries can only go
    // at the end without changing what existing files mean; this also holds for the DRAM, flash
    // mode and NCQ combos.
    speed_ = Combo(1827, {"1.5Gb", "3Gb", "6Gb"});
    default_ = Named(new QRadioButton(QStringLiteral("Default")), 1834);
    idema_ = Named(new QRadioButton(QStringLiteral("IDEMA")), 1835);
    // Switched by their handlers: neither is on when the file names another size type.
    default_->setAutoExclusive(false);
    idema_->setAutoExclusive(false);
    // Left empty here, because its entries depend on which radio is on.
    capacity_ = Named(new QComboBox, 1829);
    dram_ = Combo(1831, {"16MB", "32MB", "64MB", "128MB", "256MB", "512MB", "1GB", "2GB"});
    flashMode_ = Combo(1832, {"SDR", "DDR"});
    ncq_ = Combo(1833, {"Disable", "Enable"});
    auto* ok = Named(new QPushButton(QStringLiteral("OK")), 1);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), 2);
    ok->setDefault(true);

    auto* grid = new QGridLayout;
    // The null at 5 marks the capacity row, which has three controls instead of one.
    QWidget* values[kQcToolItems] = {model_,  serial_, firmware_,  badBlock_, speed_,
                                     nullptr, dram_,   flashMode_, ncq_};
    for (int i = 0; i < kQcToolItems; ++i) {
        grid->addWidget(check_[i], i, 0);
        if (values[i]) {
            // A single value control spans the three columns that the two radios and the size
            // combo share in the capacity row.
            grid->addWidget(values[i], i, 1, 1, 3);
            continue;
        }
        grid->addWidget(default_, i, 1);
        grid->addWidget(idema_, i, 2);
        grid->addWidget(capacity_, i, 3);
    }
    // The combo has no entries yet, so its column gets a minimum width measured from a sample
    // text.
    grid->setColumnMinimumWidth(3, fontMetrics().horizontalAdvance(QStringLiteral("2048 GBWWW")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    using Handler = void (CQCToolSettingDlg::*)();
    // The loop below connects check_[i] to handlers[i], so the order must be that of the items.
    const Handler handlers[kQcToolItems] = {
        &CQCToolSettingDlg::OnCheckModelName, &CQCToolSettingDlg::OnCheckSerialNumber,
        &CQCToolSettingDlg::OnCheckFWVersion, &CQCToolSettingDlg::OnCheckBadBlock,
        &CQCToolSettingDlg::OnCheckSATASpeed, &CQCToolSettingDlg::OnCheckCapacity,
        &CQCToolSettingDlg::OnCheckDRAMSize,  &CQCToolSettingDlg::OnCheckFlashMode,
        &CQCToolSettingDlg::OnCheckNCQ};
    for (int i = 0; i < kQcToolItems; ++i)
        connect(check_[i], &QAbstractButton::clicked, this, handlers[i]);
    connect(default_, &QAbstractButton::clicked, this, &CQCToolSettingDlg::OnRadioDefault);
    connect(idema_, &QAbstractButton::clicked, this, &CQCToolSettingDlg::OnRadioIDEMA);
    connect(ok, &QPushButton::clicked, this, &CQCToolSettingDlg::OnOK);
    // Cancel goes straight to reject(), which leaves savedName empty and gives a result other than
    // Accepted.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CQCToolSettingDlg::~CQCToolSettingDlg() { delete ownChooser_; }

// Reads the file anew on each call, so programFolder and selectedName have to be set before.
int CQCToolSettingDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CQCToolSettingDlg::FillCapacity(const std::vector<std::string>& texts) {
    // Replaces the old list together with its selection, so callers choose the entry after
    // filling.
    capacity_->clear();
    for (const std::string& t : texts) capacity_->addItem(QString::fromStdString(t));
}

void CQCToolSettingDlg::OnInitDialog() {
    // Without a selection the dialog starts from QCSetting.ini in the QC folder.
    const std::string name = selectedName.empty() ? "QCSetting" : selectedName;
    const std::string file = programFolder + "/QC/" + name + ".ini";
    QcToolSettings s;
    // A selection that is no plain file name reads no file: the defaults.
    const QcToolSettings defaults = QcToolDialogDefaults();
    if (mp::IsSafeFileComponent(name + ".ini"))
        ReadQcToolSettings(file, defaults, &s);
    else
        s = defaults;
    model_->setText(QString::fromLatin1(s.MODELNAME.c_str()));
    serial_->setText(QString::fromLatin1(s.SN.c_str()));
    firmware_->setText(QString::fromLatin1(s.FWVERSION.c_str()));
    badBlock_->setText(QString::fromLatin1(s.BADBLOCK.c_str()));
    Select(speed_, s.SATASPEED);
    // For a size type other than 0 or 1 nothing fills the combo again, and it stays empty with
    // both radios off.
    capacity_->clear();
    if (s.DISKSIZETYPE == 0) {
        default_->setChecked(true);
        idema_->setChecked(false);
        // The first fill of the "Default" list is spaced; the radio's own fill is not.
        FillCapacity(QcToolDefaultSizeTexts(true));
        // Has to follow the fill, since CAPACITY is a position in the list just loaded.
        Select(capacity_, s.CAPACITY);
    } else if (s.DISKSIZETYPE == 1) {
        idema_->setChecked(true);
        default_->setChecked(false);
        FillCapacity(QcToolIdemaSizeTexts());
        Select(capacity_, s.CAPACITY);
    } else {
        default_->setChecked(false);
        idema_->setChecked(false);
    }
    Select(dram_, s.DRAMSIZE);
    Select(flashMode_, s.FLASHMODE);
    Select(ncq_, s.NCQ);
    // setChecked() does not emit clicked, so the handlers are called one by one below to bring the
    // value controls in line with the checks.
    for (int i = 0; i < kQcToolItems; ++i) check_[i]->setChecked(s.items[i] != 0);
    OnCheckModelName();
    OnCheckSerialNumber();
    OnCheckFWVersion();
    OnCheckBadBlock();
    OnCheckSATASpeed();
    OnCheckCapacity();
    OnCheckDRAMSize();
    OnCheckFlashMode();
    OnCheckNCQ();
}

// This handler and those like it change only whether the value can be edited. The value itself
// stays in the control and is saved even when its check is off.
void CQCToolSettingDlg::OnCheckModelName() { model_->setEnabled(check_[0]->isChecked()); }
void CQCToolSettingDlg::OnCheckSerialNumber() { serial_->setEnabled(check_[1]->isChecked()); }
void CQCToolSettingDlg::OnCheckFWVersion() { firmware_->setEnabled(check_[2]->isChecked()); }
void CQCToolSettingDlg::OnCheckBadBlock() { badBlock_->setEnabled(check_[3]->isChecked()); }
void CQCToolSettingDlg::OnCheckSATASpeed() { speed_->setEnabled(check_[4]->isChecked()); }
void CQCToolSettingDlg::OnCheckDRAMSize() { dram_->setEnabled(check_[6]->isChecked()); }
void CQCToolSettingDlg::OnCheckFlashMode() { flashMode_->setEnabled(check_[7]->isChecked()); }
void CQCToolSettingDlg::OnCheckNCQ() { ncq_->setEnabled(check_[8]->isChecked()); }

// Item 5 governs three controls: the size combo and both radios. The chosen radio and size are
// kept while they are disabled.
void CQCToolSettingDlg::OnCheckCapacity() {
    const bool on = check_[5]->isChecked();
    capacity_->setEnabled(on);
    default_->setEnabled(on);
    idema_->setEnabled(on);
}

void CQCToolSettingDlg::OnRadioDefault() {
    // A click on a radio that is already on would turn it off, as the two are not auto-exclusive,
    // so the state is set explicitly.
    default_->setChecked(true);
    idema_->setChecked(false);
    FillCapacity(QcToolDefaultSizeTexts(false));
    // The old position would mean a different size in the new list, so the choice starts again at
    // the first entry. This also happens when the radio was already on.
    capacity_->setCurrentIndex(0);
}

void CQCToolSettingDlg::OnRadioIDEMA() {
    idema_->setChecked(true);
    default_->setChecked(false);
    FillCapacity(QcToolIdemaSizeTexts());
    capacity_->setCurrentIndex(0);
}

// Builds a new record from the controls alone and changes nothing in the dialog, so it can be
// called again after a failed save.
QcToolSettings CQCToolSettingDlg::ReadControls() const {
    QcToolSettings s;
    for (int i = 0; i < kQcToolItems; ++i) s.items[i] = check_[i]->isChecked() ? 1 : 0;
    s.MODELNAME = Text(model_);
    s.SN = Text(serial_);
    s.FWVERSION = Text(firmware_);
    s.BADBLOCK = Text(badBlock_);
    s.SATASPEED = speed_->currentIndex();
    s.DISKSIZETYPE = default_->isChecked() ? 0 : 1;
    // Position in the list that belongs to the size type above; the same number under the other
    // type can stand for a different size.
    s.CAPACITY = capacity_->currentIndex();
    s.DRAMSIZE = dram_->currentIndex();
    s.FLASHMODE = flashMode_->currentIndex();
    s.NCQ = ncq_->currentIndex();
    return s;
}

void CQCToolSettingDlg::OnOK() {
    FileChooserRequest request;
    request.filter = "ini Files (*.ini)|*.ini|All Files(*.*)|*.*||";
    request.folder = programFolder + "/QC/";
    request.askCreate = false;
    std::string chosen;
    // Cancel in the chooser keeps the dialog open.
    if (!chooser_->ChooseSaveFile(request, &chosen)) return;
    std::string target, listed;
    // Splits the choice into the path to write and the name under which the page looks for the
    // file in its combo.
    if (!QcToolSaveTarget(chosen, &target, &listed)) {
        mp::ShowMessage("Not a valid file name, nothing is saved.\r\nFile = " + chosen, "ERROR",
                        mp::MB_OK | mp::MB_ICONERROR);
        return;
    }
    // The controls are read only now, when the target is known. If writing fails, the dialog stays
    // open with the entries unchanged and the operator can choose another file.
    if (!WriteQcToolSettings(target, ReadControls())) {
        mp::ShowMessage("Can't write the QC setting file.\r\nFile = " + target, "ERROR",
                        mp::MB_OK | mp::MB_ICONERROR);
        return;
    }
    // Set after the write and before accept(), because the page uses it as soon as exec() returns.
    savedName = listed;
    accept();
}
