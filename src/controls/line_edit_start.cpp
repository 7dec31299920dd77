#include "controls/line_edit_start.h"

#include <QLineEdit>
#include <QWidget>

void ShowLineEditStart(QLineEdit* edit) {
    // Installed once per box: a second call would only repeat the same work.
    if (edit->property("showsTextStart").toBool()) return;
    edit->setProperty("showsTextStart", true);
    edit->setCursorPosition(0);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] {
        if (!edit->hasFocus()) edit->setCursorPosition(0);
    });
}

void ShowLineEditStarts(QWidget* root) {
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) ShowLineEditStart(edit);
}
