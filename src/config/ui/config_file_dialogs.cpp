/*
 * Asks the operator for a configuration file through Qt's save and open dialogs, both starting in
 * the given folder; on Cancel they return false and leave *path untouched.
 */
#include "config/ui/config_file_dialogs.h"

#include <QApplication>
#include <QFileDialog>

namespace {
// Qt separates filters with ";;" and offers the first one preselected.
const char* const kFilter = "ini Files (*.ini);;All Files (*)";
}

bool QtConfigFileDialogs::ChooseSaveFile(const std::string& folder, std::string* path) {
    const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(),
                                                        QString::fromStdString(folder), kFilter);
    if (chosen.isEmpty()) return false;
    *path = chosen.toStdString();
    return true;
}

bool QtConfigFileDialogs::ChooseOpenFile(const std::string& folder, std::string* path) {
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
                                                        QString::fromStdString(folder), kFilter);
    if (chosen.isEmpty()) return false;
    *path = chosen.toStdString();
    return true;
}
