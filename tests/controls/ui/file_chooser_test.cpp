// The general file chooser: the station's filter texts in Qt form, and the Qt chooser driven
// like an operator would (start folder, proposed name, the create question).
#include "controls/file_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <functional>

#include "support/station_fixture.h"

namespace {

TEST(FileChooser, StationFiltersInQtForm) {
    struct Case {
        const char* station;
        QStringList qt;
    } cases[] = {
        {"bin Files (*.bin)|*.bin|All Files(*.*)|*.*||",
         {"bin Files (*.bin) (*.bin)", "All Files(*.*) (*)"}},
        {"TXT Files (*.txt)|*.txt|All Files(*.*)|*.*||",
         {"TXT Files (*.txt) (*.txt)", "All Files(*.*) (*)"}},
        {"Bad Files|*.Bad;*.bad||", {"Bad Files (*.Bad *.bad)"}},
        {"", {"All Files (*)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.qt, QtNameFilters(c.station)) << c.station;
}

// Runs act on the chooser once it is shown (bounded: a chooser that never shows fails).
void WhenShown(const std::function<void(QFileDialog*)>& act, int triesLeft = 400) {
    QTimer::singleShot(5, [act, triesLeft] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            act(dialog);
        } else if (triesLeft > 0) {
            WhenShown(act, triesLeft - 1);
        } else {
            ADD_FAILURE() << "no chooser shown";
        }
    });
}

class QtFileChooserTest : public mptest::StationTest {};

TEST_F(QtFileChooserTest, SaveAsksBeforeCreatingAndKeepsTheWorkingFolder) {
    const QString cwd = QDir::currentPath();
    const std::string folder = Home() + "/QC";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    FileChooserRequest request{"TXT Files (*.txt)|*.txt|All Files(*.*)|*.*||", "IDTable_", folder,
                               true};
    QtFileChooser chooser;

    // "No" to the question shows the chooser again; the second time it is cancelled.
    messages_.SetAnswer(mp::IDNO);
    QString seenFolder, seenName;
    QStringList seenFilters;
    WhenShown([&](QFileDialog* d) {
        seenFolder = d->directory().absolutePath();
        seenName = d->selectedFiles().value(0);
        seenFilters = d->nameFilters();
        d->selectFile("report.txt");
        static_cast<QDialog*>(d)->accept();
        WhenShown([](QFileDialog* again) { again->reject(); });
    });
    std::string path;
    EXPECT_FALSE(chooser.ChooseSaveFile(request, &path));
    EXPECT_EQ(QString::fromStdString(folder), seenFolder);
    EXPECT_TRUE(seenName.endsWith("/IDTable_")) << seenName.toStdString();
    EXPECT_EQ(QtNameFilters(request.filter), seenFilters);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ(CreateFileQuestion(folder + "/report.txt"), messages_.Entries()[0].text);

    // "Yes" takes the name; an existing file is taken without the question.
    messages_.Clear();
    messages_.SetAnswer(mp::IDYES);
    WhenShown([](QFileDialog* d) {
        d->selectFile("report.txt");
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_TRUE(chooser.ChooseSaveFile(request, &path));
    EXPECT_EQ(folder + "/report.txt", path);
    EXPECT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ(cwd, QDir::currentPath());
}

TEST_F(QtFileChooserTest, OpenAndFolderChoosers) {
    const std::string file = Put("Bad/unit.Bad", "x");
    QtFileChooser chooser;
    WhenShown([](QFileDialog* d) {
        d->selectFile("unit.Bad");
        static_cast<QDialog*>(d)->accept();
    });
    std::string path;
    EXPECT_TRUE(chooser.ChooseOpenFile({"Bad Files|*.Bad||", "", Home() + "/Bad", false}, &path));
    EXPECT_EQ(file, path);

    // A save chooser whose file is read takes an existing file without a replace question.
    WhenShown([](QFileDialog* d) {
        const bool noQuestion = d->testOption(QFileDialog::DontConfirmOverwrite);
        EXPECT_TRUE(noQuestion);
        d->selectFile("unit.Bad");
        if (noQuestion)
            static_cast<QDialog*>(d)->accept();
        else
            d->reject();
    });
    FileChooserRequest reads{"Bad Files|*.Bad||", "BadBlockLog", Home() + "/Bad", false};
    reads.readsFile = true;
    EXPECT_TRUE(chooser.ChooseSaveFile(reads, &path));
    EXPECT_EQ(file, path);

    WhenShown([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(chooser.ChooseFolder("Folder", Home(), &path));
    WhenShown([](QFileDialog* d) {
        EXPECT_EQ(QFileDialog::Directory, d->fileMode());
        d->selectFile("Bad");
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_TRUE(chooser.ChooseFolder("Folder", Home(), &path));
    EXPECT_EQ(Home() + "/Bad", path);
}

}  // namespace
