// The file and folder choosers that pages open for the operator. A page asks through this
// interface, so that tests answer in place of an operator with a scripted chooser. The
// choosers never change the process's working directory.
#pragma once

#include <QString>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct FileChooserRequest {
    // The station's filter text: pairs of description and patterns separated by '|', ended
    // by "||" ("bin Files (*.bin)|*.bin|All Files(*.*)|*.*||"); empty: every file.
    std::string filter;
    std::string defaultName;  // the name proposed in the chooser, may be empty
    std::string folder;       // the folder the chooser starts in; empty: its own choice
    // Save chooser: ask whether to create a file that does not exist yet before taking it.
    bool askCreate = false;
    // Save chooser whose file is read, not written: no question about replacing it.
    bool readsFile = false;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // true and the chosen path on OK, false on Cancel. The open chooser takes only an
    // existing file.
    virtual bool ChooseOpenFile(const FileChooserRequest& request, std::string* path) = 0;
    virtual bool ChooseSaveFile(const FileChooserRequest& request, std::string* path) = 0;
    // A folder, starting in start (may be empty).
    virtual bool ChooseFolder(const std::string& title, const std::string& start,
                              std::string* path) = 0;
};

// The station's choosers (QFileDialog). The create question goes through the message sink:
// "Yes" takes the name, "No" shows the chooser again.
class QtFileChooser : public FileChooser {
public:
    bool ChooseOpenFile(const FileChooserRequest& request, std::string* path) override;
    bool ChooseSaveFile(const FileChooserRequest& request, std::string* path) override;
    bool ChooseFolder(const std::string& title, const std::string& start,
                      std::string* path) override;
};

// The station's filter text as Qt name filters ("bin Files (*.bin)" and "All Files(*.*) (*)").
QStringList QtNameFilters(const std::string& stationFilter);
// The text of the create question for a chosen path.
std::string CreateFileQuestion(const std::string& path);

// Answers the choosers from a script, in order, and records what each was asked. Thread-safe.
// With no scripted answer left it answers Cancel.
class ScriptedFileChooser : public FileChooser {
public:
    enum class Kind { kOpen, kSave, kFolder };
    struct Asked {
        Kind kind;
        FileChooserRequest request;  // for a folder: folder = start, defaultName = title
    };
    void Choose(const std::string& path);  // the next chooser answers OK with path
    void Cancel();                         // the next chooser answers Cancel
    std::vector<Asked> Requests() const;

    bool ChooseOpenFile(const FileChooserRequest& request, std::string* path) override;
    bool ChooseSaveFile(const FileChooserRequest& request, std::string* path) override;
    bool ChooseFolder(const std::string& title, const std::string& start,
                      std::string* path) override;

private:
    bool Next(Kind kind, const FileChooserRequest& request, std::string* path);
    mutable std::mutex lock_;
    std::deque<std::pair<bool, std::string>> answers_;
    std::vector<Asked> asked_;
};
