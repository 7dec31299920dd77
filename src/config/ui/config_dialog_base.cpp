/*
 * Gives the configuration dialogs their file access, control factories and file chooser. Reads and
 * writes go to the file named by m_ConfigPath at each call, with nothing cached, so the path must
 * be set first. The factories parent each control to the dialog, which owns it, and leave its
 * placing to the derived class. OK runs the virtual OnOK, where a dialog can check and save before
 * it accepts; Cancel goes straight to reject.
 */
#include "config/ui/config_dialog_base.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "platform/profile.h"

namespace {
// One chooser for the whole process, built at first use, so it can be set before any dialog
// exists.
ConfigDialogBase::FileChooser& Chooser() {
    static ConfigDialogBase::FileChooser chooser;
    return chooser;
}
}  // namespace

ConfigDialogBase::ConfigDialogBase(QWidget* parent) : QDialog(parent) { setModal(true); }

void ConfigDialogBase::SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

bool ConfigDialogBase::ChooseFile(const std::string& folder, const std::string& filter,
                                  std::string* path) {
    if (Chooser()) return Chooser()(folder, filter, path);
    // A static method has no dialog of its own, so the active window serves as parent.
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
                                                        QString::fromStdString(folder),
                                                        QString::fromStdString(filter));
    if (chosen.isEmpty()) return false;
    *path = chosen.toStdString();
    return true;
}

int ConfigDialogBase::ReadInt(const char* section, const char* key, int def) const {
    return GetPrivateProfileInt(section, key, def, m_ConfigPath.c_str());
}

std::string ConfigDialogBase::ReadText(const char* section, const char* key, const char* def,
                                       size_t width) const {
    // One byte more than width for the ending zero: width 15 gives 16 bytes. The vector starts
    // zeroed, so the text is empty if nothing is written.
    std::vector<char> buffer(width + 1);
    GetPrivateProfileString(section, key, def, buffer.data(), static_cast<uint32_t>(buffer.size()),
                            m_ConfigPath.c_str());
    return buffer.data();
}

void ConfigDialogBase::WriteInt(const char* section, const char* key, int value) const {
    WritePrivateProfileString(section, key, std::to_string(value).c_str(), m_ConfigPath.c_str());
}

void ConfigDialogBase::WriteText(const char* section, const char* key,
                                 const std::string& value) const {
    WritePrivateProfileString(section, key, value.c_str(), m_ConfigPath.c_str());
}

QCheckBox* ConfigDialogBase::NewCheck(const char* name, const QString& text) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(name);
    return box;
}

QComboBox* ConfigDialogBase::NewList(const char* name, const QStringList& items) {
    auto* list = new QComboBox(this);
    list->setObjectName(name);
    list->addItems(items);
    return list;
}

QLineEdit* ConfigDialogBase::NewEdit(const char* name, int limit) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setMaxLength(limit);
    return edit;
}

QPushButton* ConfigDialogBase::NewButton(const char* name, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    return button;
}

QLabel* ConfigDialogBase::Labelled(QWidget* control, const QString& text) {
    auto* label = new QLabel(text, this);
    // Taken from the control's name, so the control must be named before this call: "Speed" gives
    // "SpeedLabel".
    label->setObjectName(control->objectName() + "Label");
    label->setBuddy(control);
    control->setAccessibleName(text);
    return label;
}

QWidget* ConfigDialogBase::OkCancel(const QString& okText, const QString& cancelText) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* ok = new QPushButton(okText, row);
    ok->setObjectName("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton(cancelText, row);
    cancel->setObjectName("Cancel");
    layout->addStretch(1);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return row;
}

QStringList NumberList(const char* format, int first, int last) {
    QStringList list;
    // Both ends are included: "CE%d" with 0 and 3 gives CE0 to CE3. The list is empty when first
    // is above last, and the format must take exactly one int.
    for (int i = first; i <= last; ++i) list << QString::asprintf(format, i);
    return list;
}
