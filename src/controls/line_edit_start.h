// Line edits that the station fills show the start of their text. A QLineEdit given a text
// puts its cursor after the last character and scrolls to it: a 40-character model name padded
// with blanks would show nothing but its end. Typing is left alone: a box the operator is
// editing keeps its cursor where it is.
#pragma once

class QLineEdit;
class QWidget;

// Shows the start of edit's text now and whenever the station gives it another text.
void ShowLineEditStart(QLineEdit* edit);
// The same for every line edit under root.
void ShowLineEditStarts(QWidget* root);
