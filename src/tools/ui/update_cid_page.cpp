#include "tools/ui/update_cid_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QVBoxLayout>
#include <cstring>

#include "app/page_globals.h"
#include "controls/color_list_ctrl.h"
#include "controls/ui_bridge_qt.h"
#include "device/run_globals.h"
#include "device/serial_rules.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/profile.h"

namespace {

QString IdName(int id) { return QStringLiteral("idc%1").arg(id); }

template <typename W>
W* Named(W* widget, int id) {
    widget->setObjectName(IdName(id));
    return widget;
}

// Limits what the operator types, as the edit limits of the station do; text the page puts
// into the edit itself is kept whole.
void LimitTyping(QLineEdit* edit, int characters) {
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^.{0,%1}$").arg(characters)), edit));
}

// A CID byte edit takes two hexadecimal digits and nothing else: any other character would go
// into every job's CID block as a byte the operator never typed.
void LimitToHexByte(QLineEdit* edit) {
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{0,2}$")), edit));
}

// Edit ids of the CID bytes 0x00..0x3F, 0x40..0x6F and 0x70..0x7F.
int CidEditId(int byte) {
    if (byte < 0x40) return 1941 + byte;
    if (byte < 0x70) return 2029 + byte - 0x40;
    return 2078 + byte - 0x70;
}

QString Latin(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }
std::string Latin(const QString& s) { return s.toLatin1().toStdString(); }

const char* const kColumnTitles[9] = {"Item",  "Progress", "Status",    "Capacity", "Serial",
                                      "Model", "Flash",    "Bad Block", "FW Ver"};
const int kColumnWidths[10] = {75, 0, 170, 75, 150, 100, 65, 60, 60, 0};

}  // namespace

OnlyUpdateCIDIdentifyPageWidget::OnlyUpdateCIDIdentifyPageWidget(QWidget* parent, UpdateCidOps ops)
    : QWidget(parent) {
    setObjectName(QStringLiteral("onlyUpdateCidIdentifyPage"));
    poster_ = std::make_unique<QtUiDispatcher>();
    BuildControls();
    bridge_ = std::make_unique<PortListBridge>(list_, QVector<CHoverButton*>{});
    timers_ = std::make_unique<QtTimerService>([this](int id) {
        if (holder_ && !destroyed_) holder_->OnTimer(id);
    });
    holder_ = std::make_unique<COnlyUpdateCIDIdentifyPage>(bridge_.get(), timers_.get(), this,
                                                           std::move(ops));
    OnInitDialog();
}

OnlyUpdateCIDIdentifyPageWidget::~OnlyUpdateCIDIdentifyPageWidget() {
    // Every job and pass ends before the controls they write go.
    holder_->OnDestroy();
    destroyed_ = true;
    holder_.reset();
    for (int id = 2; id <= 2454; ++id)
        if (timers_->IsTimerRunning(id)) timers_->KillTimer(id);
}

void OnlyUpdateCIDIdentifyPageWidget::OnUi(std::function<void()> fn) {
    if (QThread::currentThread() == thread()) return fn();
    const QPointer<OnlyUpdateCIDIdentifyPageWidget> self(this);
    poster_->Post([self, fn = std::move(fn)] {
        if (self) fn();
    });
}

void OnlyUpdateCIDIdentifyPageWidget::BuildControls() {
    list_ = Named(new CColorListCtrl(10), 1935);
    list_->setMinimumSize(900, 420);
    start_ = Named(new QPushButton(QStringLiteral("START")), 1936);
    start_->setDefault(true);
    scan_ = Named(new QPushButton(QStringLiteral("Scan Drive")), 1937);
    quit_ = Named(new QPushButton(QStringLiteral("Quit")), 1938);
    autoTest_ = Named(new QCheckBox(QStringLiteral("Auto Test")), 1359);
    keepSn_ = Named(new QCheckBox(QStringLiteral("Keep SN Setting")), 1939);
    model_ = Named(new QLineEdit, 1355);
    vendor_ = Named(new QLineEdit, 1384);
    firmware_ = Named(new QLineEdit, 1439);
    loadVendorFile_ = Named(new QCheckBox(QStringLiteral("Load Vendor Specific File")), 1024);
    begin_ = Named(new QLineEdit, 1385);
    end_ = Named(new QLineEdit, 1386);
    mask_ = Named(new QLineEdit, 1387);
    method_ = Named(new QComboBox, 1672);
    length_ = Named(new QComboBox, 1136);
    const int labelIds[3] = {1134, 1135, 1169};
    for (int i = 0; i < 3; ++i)
        lengthLabels_[i] = Named(new QLabel(QStringLiteral("20")), labelIds[i]);
    autoDateGroup_ = new QGroupBox(QStringLiteral("   Auto Date Mask"));
    autoDate_ = Named(new QCheckBox, 1048);
    autoDateAdjust_ = Named(new QCheckBox(QStringLiteral("Auto Date Adjust")), 1940);
    maskStart_ = Named(new QLineEdit, 1137);
    maskEnd_ = Named(new QLineEdit, 1140);
    hexChars_ = Named(new QLineEdit, 1141);
    const char* optionTexts[5] = {"Model Name", "Vendor Specific", "Serial Number",
                                  "Firmware Version", "CID"};
    for (int i = 0; i < 5; ++i)
        options_[i] = Named(new QCheckBox(QString::fromLatin1(optionTexts[i])), 1069 + i);

    // Identity.
    auto* identity = new QGridLayout;
    const struct {
        const char* label;
        QLineEdit* edit;
        const char* width;
    } rows[3] = {{"Model Name", model_, "40"},
                 {"Vendor Specific", vendor_, "62"},
                 {"Firmware Version", firmware_, "8"}};
    for (int r = 0; r < 3; ++r) {
        identity->addWidget(new QLabel(QString::fromLatin1(rows[r].label)), r, 0);
        identity->addWidget(rows[r].edit, r, 1);
        identity->addWidget(new QLabel(QString::fromLatin1(rows[r].width)), r, 2);
    }
    identity->addWidget(loadVendorFile_, 3, 1);

    // Serial rule.
    auto* serial = new QGridLayout;
    const struct {
        const char* label;
        QLineEdit* edit;
    } serialRows[3] = {{"Begin Serial", begin_}, {"End Serial", end_}, {"Serial Mask", mask_}};
    for (int r = 0; r < 3; ++r) {
        serial->addWidget(new QLabel(QString::fromLatin1(serialRows[r].label)), r, 0);
        serial->addWidget(serialRows[r].edit, r, 1);
        serial->addWidget(lengthLabels_[r], r, 2);
    }
    serial->addWidget(method_, 3, 1);
    serial->addWidget(new QLabel(QStringLiteral("SN Length")), 4, 0);
    serial->addWidget(length_, 4, 1);
    auto* autoDate = new QGridLayout(autoDateGroup_);
    autoDate->addWidget(autoDate_, 0, 0);
    autoDate->addWidget(autoDateAdjust_, 0, 1);
    autoDate->addWidget(new QLabel(QStringLiteral("Mask Start Pos")), 1, 0);
    autoDate->addWidget(maskStart_, 1, 1);
    autoDate->addWidget(new QLabel(QStringLiteral("Mask End Pos")), 2, 0);
    autoDate->addWidget(maskEnd_, 2, 1);
    autoDate->addWidget(new QLabel(QStringLiteral("Hex Char:")), 3, 0);
    autoDate->addWidget(hexChars_, 3, 1);

    auto* optionGroup = new QGroupBox(QStringLiteral("Update Option"));
    auto* optionBox = new QVBoxLayout(optionGroup);
    for (QCheckBox* box : options_) optionBox->addWidget(box);

    auto* buttons = new QVBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(start_), static_cast<QWidget*>(scan_), static_cast<QWidget*>(quit_),
          static_cast<QWidget*>(autoTest_), static_cast<QWidget*>(keepSn_)})
        buttons->addWidget(w);
    buttons->addStretch(1);

    // The CID grid.
    cidGroup_ = Named(new QGroupBox(QStringLiteral("CID Section")), 2005);
    auto* cid = new QGridLayout(cidGroup_);
    cid->setSpacing(1);
    for (int c = 0; c < 16; ++c)
        cid->addWidget(Named(new QLabel(QString::number(c, 16).toUpper()), 2006 + c), 0, c + 1);
    for (int r = 0; r < 8; ++r)
        cid->addWidget(Named(new QLabel(QStringLiteral("0x%1").arg(r * 16, 2, 16, QChar('0'))),
                             r < 7 ? 2022 + r : 2077),
                       r + 1, 0);
    for (int b = 0; b < 128; ++b) {
        cidEdits_[b] = Named(new QLineEdit, CidEditId(b));
        cidEdits_[b]->setMaximumWidth(cidEdits_[b]->fontMetrics().horizontalAdvance("WWW") + 6);
        cid->addWidget(cidEdits_[b], b / 16 + 1, b % 16 + 1);
    }
    cid->setColumnStretch(17, 1);

    auto* fields = new QHBoxLayout;
    fields->addLayout(identity, 2);
    fields->addLayout(serial, 2);
    fields->addWidget(autoDateGroup_);
    fields->addWidget(optionGroup);
    fields->addLayout(buttons);
    auto* page = new QVBoxLayout(this);
    page->addWidget(list_, 1);
    page->addLayout(fields);
    page->addWidget(cidGroup_);

    connect(scan_, &QPushButton::clicked, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnButtonScanDrive);
    connect(start_, &QPushButton::clicked, this, &OnlyUpdateCIDIdentifyPageWidget::OnButtonStart);
    connect(quit_, &QPushButton::clicked, this, &OnlyUpdateCIDIdentifyPageWidget::OnButtonQuit);
    connect(autoTest_, &QCheckBox::clicked, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnCheckAutoTest);
    connect(keepSn_, &QCheckBox::clicked, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnCheckKeepSNSetting);
    connect(autoDate_, &QCheckBox::clicked, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnCheckAutoDateMask);
    connect(autoDateAdjust_, &QCheckBox::clicked, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnCheckAutoDateAdjust);
    connect(loadVendorFile_, &QCheckBox::clicked, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnButtonLoadVendorSpecificFile);
    // Order of options_: model, vendor specific, serial number, firmware version, CID.
    for (int i = 0; i < 5; ++i)
        connect(options_[i], &QCheckBox::clicked, this, [this, i](bool on) {
            std::atomic<int>* flags[5] = {&holder_->UpdateModelName, &holder_->UpdateVendorSpecific,
                                          &holder_->UpdateSerialNumber,
                                          &holder_->UpdateFirmwareVersion, &holder_->UpdateCID};
            *flags[i] = on ? 1 : 0;
        });
    connect(method_, qOverload<int>(&QComboBox::activated), this,
            &OnlyUpdateCIDIdentifyPageWidget::OnSelchangeComboSNMethod);
    connect(length_, qOverload<int>(&QComboBox::activated), this,
            &OnlyUpdateCIDIdentifyPageWidget::OnSelchangeComboSNLength);
    connect(maskStart_, &QLineEdit::textChanged, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnChangeEditMaskStartPos);
    connect(maskEnd_, &QLineEdit::textChanged, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnChangeEditMaskEndPos);
    connect(hexChars_, &QLineEdit::textChanged, this,
            &OnlyUpdateCIDIdentifyPageWidget::OnChangeEditHexChar);
    for (QLineEdit* edit : {begin_, end_, mask_}) edit->installEventFilter(this);
}

bool OnlyUpdateCIDIdentifyPageWidget::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a serial edit fixes the end serial.
    if (event->type() == QEvent::FocusOut && holder_ && initialised_ &&
        (watched == begin_ || watched == end_ || watched == mask_))
        holder_->FixEndSerial();
    return QWidget::eventFilter(watched, event);
}

void OnlyUpdateCIDIdentifyPageWidget::OnInitDialog() {
    if (!holder_->OnInitDialog()) {
        // The page is never set up: nothing on it may start a scan or a run.
        for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(false);
        return;
    }
    initialised_ = 1;
    SetupControls();
    SetupList();
    holder_->StartInitialScan();
}

void OnlyUpdateCIDIdentifyPageWidget::SetupControls() {
    LimitTyping(model_, 40);
    LimitTyping(vendor_, 63);
    LimitTyping(firmware_, 8);
    FillSerialControls();
    keepSn_->setChecked(holder_->KeepLastSN != 0);
    const bool show = holder_->ShowCID != 0;
    cidGroup_->setVisible(show);
    options_[4]->setVisible(show);
    for (QLineEdit* edit : cidEdits_) {
        LimitToHexByte(edit);
        edit->setText(QStringLiteral("00"));
    }
}

void OnlyUpdateCIDIdentifyPageWidget::FillSerialControls() {
    const QSignalBlocker b1(method_), b2(length_), b3(maskStart_), b4(maskEnd_), b5(hexChars_);
    std::string begin, end, mask;
    {
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        begin = g_SERIALBEGIN;
        end = g_SERIALEND;
        mask = g_SERIALMASK;
    }
    method_->clear();
    method_->addItems({QStringLiteral("%1 Bytes").arg(g_SNLEN), QStringLiteral("Keep SN"),
                       QStringLiteral("NO increase Serial"), QStringLiteral("NO Serial"),
                       QStringLiteral("Random SN")});
    method_->setCurrentIndex(g_SERIALMETHOD);
    for (QLineEdit* edit : {begin_, end_, mask_}) LimitTyping(edit, 20);
    begin_->setText(Latin(begin));
    end_->setText(Latin(end));
    mask_->setText(Latin(mask));
    length_->clear();
    for (int n = 10; n <= 20; ++n) length_->addItem(QString::number(n));
    length_->setCurrentIndex(g_SNLEN - 10);
    autoDate_->setChecked(g_AUTODATE != 0);
    autoDateAdjust_->setChecked(g_AUTODATEADJUST != 0);
    LimitTyping(maskStart_, 2);
    LimitTyping(maskEnd_, 2);
    LimitTyping(hexChars_, 15);
    maskStart_->setText(QString::number(g_AUTODATESTART));
    maskEnd_->setText(QString::number(g_AUTODATEEND));
    hexChars_->setText(QString::fromLatin1(g_HEXCHARS));
    ApplyMethodRule();
    ApplyAutoDateRule();
    OnSelchangeComboSNLength();
}

void OnlyUpdateCIDIdentifyPageWidget::RefreshSerialControls() {
    FillSerialControls();
    begin_->setText(Latin(holder_->CurrentSerialText()));
}

void OnlyUpdateCIDIdentifyPageWidget::ApplyMethodRule() {
    length_->setEnabled(g_SERIALMETHOD == 0);
}

void OnlyUpdateCIDIdentifyPageWidget::ApplyAutoDateRule() {
    const bool on = g_AUTODATE != 0;
    for (QWidget* w : {static_cast<QWidget*>(autoDateAdjust_), static_cast<QWidget*>(maskStart_),
                       static_cast<QWidget*>(maskEnd_), static_cast<QWidget*>(hexChars_)})
        w->setEnabled(on);
}

void OnlyUpdateCIDIdentifyPageWidget::SetupList() {
    for (int i = 0; i < 9; ++i)
        CopyBounded(g_ListColumnTitle[i], sizeof g_ListColumnTitle[i], kColumnTitles[i]);
    QStringList titles;
    QVector<uint8_t> percents;
    for (int i = 0; i < 10; ++i) {
        titles << QString::fromLatin1(g_ListColumnTitle[i]);
        percents << 10;
        g_ListColumnIndex[i] = i;
    }
    list_->InitColumns(&titles, &percents);
    list_->SetDotFocusFrame(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->SetFontHeight(17);
    for (int r = 0; r < 16; ++r) {
        QStringList cells;
        cells << QStringLiteral("Port %1").arg(r + 1);
        for (int c = 1; c < 10; ++c) cells << QString();
        list_->InsertRow(&cells, static_cast<unsigned>(-1));
        list_->CreateRowProgress(r);
    }
    for (int c = 0; c < 10; ++c)
        if (kColumnWidths[c]) list_->setColumnWidth(c, kColumnWidths[c]);
    // A failure reason with its code, the serial, model and flash texts are wider than the
    // layout's columns.
    list_->SetColumnsFollowTexts(true);
    for (auto& progress : g_PortProgress) progress = 0;
    list_->RepositionProgress();
}

// ---- The view ----

void OnlyUpdateCIDIdentifyPageWidget::EnableFields(bool on) {
    for (QWidget* w :
         {static_cast<QWidget*>(model_), static_cast<QWidget*>(vendor_),
          static_cast<QWidget*>(firmware_), static_cast<QWidget*>(loadVendorFile_),
          static_cast<QWidget*>(method_), static_cast<QWidget*>(length_),
          static_cast<QWidget*>(begin_), static_cast<QWidget*>(end_), static_cast<QWidget*>(mask_),
          static_cast<QWidget*>(autoDate_), static_cast<QWidget*>(autoDateAdjust_),
          static_cast<QWidget*>(maskStart_), static_cast<QWidget*>(maskEnd_),
          static_cast<QWidget*>(hexChars_), static_cast<QWidget*>(cidGroup_)})
        w->setEnabled(on);
    for (QCheckBox* box : options_) box->setEnabled(on);
    if (!on) return;
    ApplyMethodRule();
    ApplyAutoDateRule();
    const bool cid = holder_->ShowCID != 0;
    cidGroup_->setEnabled(cid);
    options_[4]->setEnabled(cid);
}

void OnlyUpdateCIDIdentifyPageWidget::SetBusyUI() {
    OnUi([this] {
        scan_->setText(QStringLiteral("Scanning.."));
        for (QWidget* w : {static_cast<QWidget*>(scan_), static_cast<QWidget*>(start_),
                           static_cast<QWidget*>(quit_), static_cast<QWidget*>(autoTest_),
                           static_cast<QWidget*>(keepSn_)})
            w->setEnabled(false);
        EnableFields(false);
    });
}

void OnlyUpdateCIDIdentifyPageWidget::SetIdleUI() {
    OnUi([this] {
        scan_->setText(QStringLiteral("Scan Drive"));
        start_->setText(QStringLiteral("START"));
        for (QWidget* w : {static_cast<QWidget*>(scan_), static_cast<QWidget*>(start_),
                           static_cast<QWidget*>(quit_), static_cast<QWidget*>(autoTest_),
                           static_cast<QWidget*>(keepSn_)})
            w->setEnabled(true);
        EnableFields(true);
    });
}

void OnlyUpdateCIDIdentifyPageWidget::SetScanButtonText(const std::string& text) {
    const QString shown = Latin(text);
    OnUi([this, shown] { scan_->setText(shown); });
}

void OnlyUpdateCIDIdentifyPageWidget::SetStartButtonText(const std::string& text) {
    const QString shown = Latin(text);
    OnUi([this, shown] {
        start_->setText(shown);
        start_->setEnabled(true);
    });
}

void OnlyUpdateCIDIdentifyPageWidget::ShowBeginSerial(const std::string& text) {
    const QString shown = Latin(text);
    OnUi([this, shown] { begin_->setText(shown); });
}

void OnlyUpdateCIDIdentifyPageWidget::ShowDriveIdentity(const UpdateCidDriveIdentity& identity) {
    OnUi([this, identity] {
        model_->setText(Latin(identity.model));
        vendor_->setText(Latin(identity.vendorSpecific));
        firmware_->setText(Latin(identity.firmware));
        std::string mask, end;
        {
            std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
            mask = g_SERIALMASK;
            end = g_SERIALEND;
        }
        method_->setCurrentIndex(g_SERIALMETHOD);
        begin_->setText(Latin(identity.beginSerial));
        mask_->setText(Latin(mask.substr(0, static_cast<size_t>(g_SNLEN))));
        end_->setText(Latin(end.substr(0, static_cast<size_t>(g_SNLEN))));
        for (QLabel* label : lengthLabels_) label->setText(QString::number(g_SNLEN));
        length_->setCurrentIndex(g_SNLEN - 10);
        OnSelchangeComboSNLength();
    });
}

void OnlyUpdateCIDIdentifyPageWidget::ShowCIDBytes(const uint8_t* bytes128) {
    QStringList texts;
    for (int b = 0; b < 128; ++b)
        texts << QStringLiteral("%1").arg(bytes128[b], 2, 16, QChar('0')).toUpper();
    OnUi([this, texts] {
        for (int b = 0; b < 128; ++b) cidEdits_[b]->setText(texts[b]);
    });
}

UpdateCidFields OnlyUpdateCIDIdentifyPageWidget::ReadFields() {
    UpdateCidFields f;
    f.model = Latin(model_->text());
    f.vendorSpecific = Latin(vendor_->text());
    f.firmware = Latin(firmware_->text());
    f.beginSerial = Latin(begin_->text());
    f.endSerial = Latin(end_->text());
    f.serialMask = Latin(mask_->text());
    f.methodSelection = std::max(method_->currentIndex(), 0);
    f.lengthSelection = std::max(length_->currentIndex(), 0);
    for (int b = 0; b < 128; ++b) f.cidBytes[b] = Latin(cidEdits_[b]->text());
    return f;
}

std::string OnlyUpdateCIDIdentifyPageWidget::EndSerialText() { return Latin(end_->text()); }

void OnlyUpdateCIDIdentifyPageWidget::SetEndSerialText(const std::string& text) {
    end_->setText(Latin(text));
}

// ---- Handlers ----

void OnlyUpdateCIDIdentifyPageWidget::OnButtonScanDrive() { holder_->Scanusb(); }

void OnlyUpdateCIDIdentifyPageWidget::OnButtonStart() { holder_->OnButtonStart(); }

void OnlyUpdateCIDIdentifyPageWidget::OnButtonQuit() {
    // The frame's own exit: closing the top-level window ends the program.
    QWidget* top = window();
    if (top && top != this) top->close();
}

void OnlyUpdateCIDIdentifyPageWidget::OnCheckAutoTest() {
    g_ENABLEAUTOTEST = autoTest_->isChecked() ? 1 : 0;
    WritePrivateProfileString("TEST", "ENABLEAUTOTEST", std::to_string(g_ENABLEAUTOTEST).c_str(),
                              holder_->LayoutPath().c_str());
}

void OnlyUpdateCIDIdentifyPageWidget::OnCheckKeepSNSetting() {
    holder_->KeepLastSN = keepSn_->isChecked() ? 1 : 0;
    WritePrivateProfileString("TEST", "KeepLastSNSetting",
                              std::to_string(holder_->KeepLastSN).c_str(),
                              holder_->LayoutPath().c_str());
    if (!holder_->KeepLastSN) return;
    holder_->ReadSerialSettings();
    RefreshSerialControls();
}

void OnlyUpdateCIDIdentifyPageWidget::OnSelchangeComboSNMethod() {
    {
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        g_SERIALMETHOD = std::max(method_->currentIndex(), 0);
    }
    ApplyMethodRule();
}

void OnlyUpdateCIDIdentifyPageWidget::OnSelchangeComboSNLength() {
    std::string begin, end, mask;
    {
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        g_SNLEN = std::max(length_->currentIndex(), 0) + 10;
        begin = std::string(g_SERIALBEGIN).substr(0, static_cast<size_t>(g_SNLEN));
        end = std::string(g_SERIALEND).substr(0, static_cast<size_t>(g_SNLEN));
        mask = PadSerialMask(Latin(mask_->text()), g_SNLEN);
        CopyBounded(g_SERIALMASK, sizeof g_SERIALMASK, mask.c_str());
    }
    {
        const QSignalBlocker block(method_);
        method_->setItemText(0, QStringLiteral("%1 Bytes").arg(g_SNLEN));
        method_->setCurrentIndex(g_SERIALMETHOD);
    }
    for (QLineEdit* edit : {begin_, end_, mask_}) LimitTyping(edit, g_SNLEN);
    begin_->setText(Latin(begin));
    end_->setText(Latin(end));
    for (QLabel* label : lengthLabels_) label->setText(QString::number(g_SNLEN));
    mask_->setText(Latin(mask));
    holder_->FixEndSerial();
}

void OnlyUpdateCIDIdentifyPageWidget::OnCheckAutoDateMask() {
    {
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        g_AUTODATE = autoDate_->isChecked() ? 1 : 0;
    }
    ApplyAutoDateRule();
    holder_->FixEndSerial();
}

void OnlyUpdateCIDIdentifyPageWidget::OnCheckAutoDateAdjust() {
    g_AUTODATEADJUST = autoDateAdjust_->isChecked() ? 1 : 0;
}

int OnlyUpdateCIDIdentifyPageWidget::OnChangeMaskPos(QLineEdit* edit) {
    int value = std::atoi(Latin(edit->text()).substr(0, 15).c_str());
    if (value > 20) {
        value = 20;
        edit->setText(QStringLiteral("20"));
    }
    return value;
}

void OnlyUpdateCIDIdentifyPageWidget::OnChangeEditMaskStartPos() {
    g_AUTODATESTART = OnChangeMaskPos(maskStart_);
    holder_->FixEndSerial();
}

void OnlyUpdateCIDIdentifyPageWidget::OnChangeEditMaskEndPos() {
    g_AUTODATEEND = OnChangeMaskPos(maskEnd_);
    holder_->FixEndSerial();
}

void OnlyUpdateCIDIdentifyPageWidget::OnChangeEditHexChar() {
    CopyBounded(g_HEXCHARS, sizeof g_HEXCHARS, Latin(hexChars_->text()).substr(0, 15).c_str());
    holder_->FixEndSerial();
}

void OnlyUpdateCIDIdentifyPageWidget::OnButtonLoadVendorSpecificFile() {
    holder_->UseVendorSpecificFile = loadVendorFile_->isChecked() ? 1 : 0;
}
