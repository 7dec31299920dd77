#include "controls/line_edit_start.h"

#include <QLineEdit>
#include <QWidget>

void ShowLineEditStart(QLineEdit* edit) {
    // Installed once per box: a second call would only repeat the same work.
    if (edit->property("showsTextStart").toBool()) return;
    edit->setProperty("showsTextStart", true);
    edit->setCursorPosition(0);
    // A text given by the station leaves the box unmodified and puts the cursor at its end
    // (even the same text again); an operator's typing modifies the box, a box being worked
    // in has the focus, and a selection made to be typed over stays.
    QObject::connect(edit, &QLineEdit::cursorPositionChanged, edit, [edit](int, int now) {
        if (now != 0 && !edit->isModified() && !edit->hasFocus() && !edit->hasSelectedText())
            edit->setCursorPosition(0);
    });
}

void ShowLineEditStarts(QWidget* root) {
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) ShowLineEditStart(edit);
}
