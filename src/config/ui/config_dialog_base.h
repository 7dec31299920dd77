// What the configuration dialogs share: the file they edit, the "%d" writes, a labelled list and
// a file chooser that tests can answer.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
#include <QStringList>
class QWidget;

class ConfigDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit ConfigDialogBase(QWidget* parent = nullptr);

    // The configuration file (system or Linux form) the dialog reads and writes.
    void SetConfigPath(const std::string& path) { m_ConfigPath = path; }
    const std::string& ConfigPath() const { return m_ConfigPath; }

    // Chooses an existing file starting in folder with the filter; false on Cancel. Tests
    // replace it; null restores the station's file dialog.
    using FileChooser = std::function<bool(const std::string& folder, const std::string& filter,
                                           std::string* path)>;
    static void SetFileChooser(FileChooser chooser);
    static bool ChooseFile(const std::string& folder, const std::string& filter, std::string* path);

protected:
    int ReadInt(const char* section, const char* key, int def) const;
    std::string ReadText(const char* section, const char* key, const char* def, size_t width) const;
    void WriteInt(const char* section, const char* key, int value) const;
    void WriteText(const char* section, const char* key, const std::string& value) const;

    // Controls with an objectName; the label is the buddy of the control.
    QCheckBox* NewCheck(const char* name, const QString& text);
    QComboBox* NewList(const char* name, const QStringList& items);
    QLineEdit* NewEdit(const char* name, int limit);
    QPushButton* NewButton(const char* name, const QString& text);
    QLabel* Labelled(QWidget* control, const QString& text);
    // "OK" and "Cancel" (or their captions), connected to OnOK and reject.
    QWidget* OkCancel(const QString& okText = "OK", const QString& cancelText = "Cancel");

    virtual void OnOK() { accept(); }

private:
    std::string m_ConfigPath;
};

// "0" .. "n" (or the format applied to first .. last).
QStringList NumberList(const char* format, int first, int last);
