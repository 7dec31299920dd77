/*
 * Answers a request for a file or folder either with a modal Qt dialog or from a queue of prepared
 * answers. On the Qt side a single helper builds and runs the dialog and returns an empty string
 * for Cancel, which the public methods turn into false, leaving the caller's path untouched. On
 * the scripted side the three choosers meet in Next, which works under lock_, so an answer has to
 * be queued before the chooser that is to use it is opened.
 */
#include "controls/file_chooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/message_sink.h"

QStringList QtNameFilters(const std::string& stationFilter) {
    // Empty parts are kept, so "bin Files (*.bin)|*.bin||" splits into four parts: one pair, then
    // two empty ones that end the loop below. An empty text gives one empty part, hence no pair.
    QStringList parts = QString::fromStdString(stationFilter).split('|');
    QStringList filters;
    // Steps by pairs; a last description without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        if (description.isEmpty()) break;  // the closing "||"
        // Qt reads the patterns from the last parentheses; "*.*" means every file.
        QString patterns = parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ');
        if (patterns == "*.*") patterns = "*";
        filters << description + " (" + patterns + ")";
    }
    if (filters.isEmpty()) filters << QStringLiteral("All Files (*)");
    return filters;
}

std::string CreateFileQuestion(const std::string& path) {
    return path + "\nThis file does not exist.\nDo you want to create it?";
}

namespace {

// One modal chooser; "" on Cancel.
QString RunDialog(QFileDialog::AcceptMode mode, QFileDialog::FileMode fileMode,
                  const FileChooserRequest& request, const QString& title) {
    // The active window becomes the parent; it may be null, and the dialog then has none.
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setObjectName(QStringLiteral("fileChooser"));
    // Set ahead of the other properties, because changing it later could replace the dialog they
    // were applied to.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    if (fileMode == QFileDialog::Directory) {
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setNameFilters(QtNameFilters(request.filter));
    }
    if (request.readsFile) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The folder goes first, so that a bare default name is then selected inside it.
    if (!request.folder.empty()) dialog.setDirectory(QString::fromStdString(request.folder));
    if (!request.defaultName.empty())
        dialog.selectFile(QString::fromStdString(request.defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

}  // namespace

bool QtFileChooser::ChooseOpenFile(const FileChooserRequest& request, std::string* path) {
    const QString chosen =
        RunDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFile, request, "Open");
    if (chosen.isEmpty()) return false;
    *path = chosen.toStdString();
    return true;
}

bool QtFileChooser::ChooseSaveFile(const FileChooserRequest& request, std::string* path) {
    // A working copy: only its folder and name change between rounds, while the filter and flags
    // stay as asked.
    FileChooserRequest next = request;
    for (;;) {
        const QString chosen =
            RunDialog(QFileDialog::AcceptSave, QFileDialog::AnyFile, next, "Save As");
        if (chosen.isEmpty()) return false;
        // The order matters: the question is put only when askCreate is set and the file does not
        // exist.
        if (!request.askCreate || QFileInfo::exists(chosen) ||
            mp::ShowMessage(CreateFileQuestion(chosen.toStdString()), "Save As",
                            mp::MB_YESNO | mp::MB_ICONWARNING) == mp::IDYES) {
            *path = chosen.toStdString();
            return true;
        }
        // "No": back to the chooser where the operator was.
        const QFileInfo info(chosen);
        // For "/data/a.bin" the next round starts in "/data" with "a.bin" proposed.
        next.folder = info.absolutePath().toStdString();
        next.defaultName = info.fileName().toStdString();
    }
}

bool QtFileChooser::ChooseFolder(const std::string& title, const std::string& start,
                                 std::string* path) {
    FileChooserRequest request;
    request.folder = start;
    const QString chosen = RunDialog(QFileDialog::AcceptOpen, QFileDialog::Directory, request,
                                     QString::fromStdString(title));
    if (chosen.isEmpty()) return false;
    *path = chosen.toStdString();
    return true;
}

void ScriptedFileChooser::Choose(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    answers_.emplace_back(true, path);
}

void ScriptedFileChooser::Cancel() {
    std::lock_guard<std::mutex> g(lock_);
    answers_.emplace_back(false, std::string());
}

std::vector<ScriptedFileChooser::Asked> ScriptedFileChooser::Requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return asked_;
}

bool ScriptedFileChooser::Next(Kind kind, const FileChooserRequest& request, std::string* path) {
    std::lock_guard<std::mutex> g(lock_);
    // Recorded before the queue is checked, so a request that finds no answer still shows up in
    // Requests.
    asked_.push_back({kind, request});
    if (answers_.empty()) return false;
    // A copy, since pop_front destroys the queue's own element.
    const auto [ok, chosen] = answers_.front();
    answers_.pop_front();
    if (ok) *path = chosen;
    return ok;
}

bool ScriptedFileChooser::ChooseOpenFile(const FileChooserRequest& request, std::string* path) {
    return Next(Kind::kOpen, request, path);
}

bool ScriptedFileChooser::ChooseSaveFile(const FileChooserRequest& request, std::string* path) {
    return Next(Kind::kSave, request, path);
}

bool ScriptedFileChooser::ChooseFolder(const std::string& title, const std::string& start,
                                       std::string* path) {
    FileChooserRequest request;
    request.folder = start;
    request.defaultName = title;
    return Next(Kind::kFolder, request, path);
}
