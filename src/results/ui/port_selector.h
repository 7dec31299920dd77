// The port selector of the result pages: a combo box of the ports the last scan found, the
// port as each item's data. The pages differ in whether the drive letter is shown, whether
// the list is emptied before it is filled, and when they fill it (each page calls
// FillPortSelector at its own moments).
#pragma once

#include <QComboBox>

#include "results/result_access.h"

enum class PortSelectorVariant {
    kIdTable,         // no letter; emptied; the first item selected
    kTrainingWindow,  // no letter; emptied; the first item selected
    kPhyModify,       // letter; emptied; the first item selected
    kLtsInfo,         // letter; appended to what the list holds
    kSelfTestResult,  // letter; emptied; the first item selected
    kMarkBadOrFlash,  // letter; emptied; the first item selected (Mark BAD Info, Flash Diagnosis)
};

// Fills the combo from the per-port tables; returns the number of items added.
int FillPortSelector(QComboBox* combo, PortSelectorVariant variant);

// What the combo holds as the chosen port, in the form the page uses. Text typed into an
// editable combo's field selects nothing: only the current item counts.
PortSelection SelectionOf(const QComboBox* combo);
int SelectedPort(const QComboBox* combo, PortReadBack form);
