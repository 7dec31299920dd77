/*
 * Collects the serial numbers, work orders, WWNs and security identities typed or scanned for each
 * port, checks them and hands them to the run. OnInitDialog has to come first, as it builds the
 * rows and the selection list for the chosen mode. OnOK then takes one value at a time, either for
 * the next free place in order or for the row picked by the user, and stores it twice: in the
 * visible cell and in the slot of its port. A slot is the port number less one, while a row is a
 * place in the list, and the two differ when some ports are unusable. OnButtonFinish checks
 * completeness, writes the log files and sets the ready flag; HandOverBarcodes copies the slots to
 * the globals.
 */
#include "app/barcode_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/run_globals.h"
#include "app/switch_block.h"
#include "device/drive_handle.h"
#include "device/legacy_transport.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

// The buffer fits one inserted text plus the format itself, so a format may hold only a single %s.
std::string Format(const char* fmt, const std::string& a) {
    std::vector<char> buf(a.size() + std::strlen(fmt) + 16);
    std::snprintf(buf.data(), buf.size(), fmt, a.c_str());
    return buf.data();
}

std::string PortText(int port) { return "Port " + std::to_string(port); }

// Takes a port number from 1, not a slot. HubConnect is read afresh on each call, so the answer
// can differ from the one the rows were built on.
bool Usable(int port) { return HubConnect[port].load() == 1; }

// An empty text passes, so the caller has to reject blank input first.
bool IsHex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A fixed slot's text (it may fill the slot without a terminator).
std::string SlotText(const char* slot, size_t size) {
    return std::string(slot, strnlen(slot, size));
}

// The slot is zeroed first so that a shorter value leaves no tail of the old one. A text that
// fills `size` gets no terminator, which is why serials are stored with 63 although their slot is
// read with 64.
void CopySlot(char* slot, size_t size, const std::string& text) {
    std::memset(slot, 0, size);
    std::memcpy(slot, text.data(), std::min(text.size(), size));
}

}  // namespace

BarCodeSwitches BarCodeSwitches::FromSwitchBlock() {
    BarCodeSwitches s;
    s.workOrder = g_ENABLEQORTALVIK;
    s.qorMode = g_ENABLEQORMODE;
    // One extra field at most is in use, and the order decides when several switches are on: PPID
    // wins over PSID with MSID, and that wins over PSID alone.
    s.extra = g_ShowPPID              ? BARCODE_EXTRA_PPID
              : g_ShowBarcodePSIDMSID ? BARCODE_EXTRA_PSIDMSID
              : g_ShowBarcodePSID     ? BARCODE_EXTRA_PSID
                                      : BARCODE_EXTRA_NONE;
    s.rightJustify = g_BarcodeSNRightJustify;
    s.checkAllInput = g_CheckBarcodeSNAllInput;
    s.enableMes = g_ENABLEMES;
    s.defaultWwn = g_ENABLEDEFAULTWWN;
    s.showPpid = g_ShowPPID;
    return s;
}

BarCodeEntry::BarCodeEntry(int snAndWwn, const BarCodeSwitches& switches)
    : snAndWwn_(snAndWwn), sw_(switches) {
    // Both flags stay off in SN-and-WWN mode. qorHandling_ covers serials and work orders alike,
    // while qorVariant_ is the serial-only case with its eight fixed rows.
    qorHandling_ = !snAndWwn_ && sw_.qorMode;
    qorVariant_ = qorHandling_ && !sw_.workOrder;
    if (snAndWwn_) {
        // The number of values asked for per port: serial and WWN, plus one for PPID or PSID, or
        // plus two for PSID with MSID. The entry counter is divided by it to find row and field.
        fieldCount_ = sw_.extra == BARCODE_EXTRA_NONE       ? 2
                      : sw_.extra == BARCODE_EXTRA_PSIDMSID ? 4
                                                            : 3;
    }
    // The question is a replaceable function; this default shows a box and returns 1 for OK and 0
    // for anything else.
    askContinue = [](const std::string& text, const std::string& caption) {
        return mp::ShowMessage(text, caption, mp::MB_OKCANCEL | mp::MB_ICONWARNING) == mp::IDOK ? 1
                                                                                                : 0;
    };
}

void BarCodeEntry::OnInitDialog() {
    editLimit_ = (!snAndWwn_ && sw_.workOrder) ? 5 : 20;
    logFolder_ = mp::ProgramFolder();
    // Column 0 is the port, and the columns after it follow the order of the fields.
    // EnterIdentityField relies on this when it uses the field number as the column index.
    columns_ = {{"Port Number", 95}};
    if (snAndWwn_) {
        columns_.push_back({"Serial Number", 185});
        switch (sw_.extra) {
            case BARCODE_EXTRA_PPID:
                columns_.push_back({"World Wide Name", 200});
                columns_.push_back({"PPID", 380});
                prompt_ = "SN / WWN / PPID:";
                combo_ = {"Input [Serial Number] / [WWN] / [PPID]"};
                break;
            case BARCODE_EXTRA_PSIDMSID:
                columns_.push_back({"World Wide Name", 150});
                columns_.push_back({"PSID", 280});
                columns_.push_back({"MSID", 150});
                prompt_ = "SN / WWN / PSID / MSID:";
                combo_ = {"Input [Serial Number] / [WWN] / [PSID] / [MSID]"};
                break;
            case BARCODE_EXTRA_PSID:
                columns_.push_back({"World Wide Name", 150});
                columns_.push_back({"PSID", 430});
                prompt_ = "SN / WWN / PSID:";
                combo_ = {"Input [Serial Number] / [WWN] / [PSID]"};
                break;
            default:
                columns_.push_back({"World Wide Name", 580});
                prompt_ = "SN / WWN :";
                combo_ = {"Input [Serial Number] / [World Wide Name]"};
        }
    } else if (sw_.workOrder) {
        columns_.push_back({"Work Order Number", 185});
        prompt_ = "W.O.# :";
        combo_ = {"Input [Work Order #]"};
    } else if (qorVariant_) {
        columns_.push_back({"Serial Number", 185});
        columns_.push_back({"Status", 200});
        prompt_ = "SN :";
        combo_ = {"Input [Serial number]"};
    } else {
        columns_.push_back({"Serial Number", 185});
        prompt_ = "SN :";
        combo_ = {"Input [Serial number]"};
    }

    rowPort_.clear();
    // All eight ports get a row here whether usable or not, so row r is always slot r. The update
    // code counts on that.
    if (qorVariant_) {
        for (int port = 1; port <= 8; ++port) {
            rowPort_.push_back(port);
            combo_.push_back("Update Port " + std::to_string(port));
        }
    } else if (!snAndWwn_ && sw_.workOrder) {
        for (int port = 1; port <= 8; ++port)
            if (Usable(port)) rowPort_.push_back(port);
    } else {
        // Only usable ports get a row. With ports 2 and 5 usable, row 0 is port 2 and row 1 is
        // port 5, and rowPort_ is the way back to the port number.
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (!Usable(port)) continue;
            rowPort_.push_back(port);
            combo_.push_back("Update Port " + std::to_string(port));
        }
    }
    // Every row is as wide as the column list, so any field's cell can be written without a
    // further size check.
    cells_.assign(rowPort_.size(), std::vector<std::string>(columns_.size()));
    for (size_t r = 0; r < rowPort_.size(); ++r) cells_[r][0] = PortText(rowPort_[r]);
    comboSel_ = 0;
    rowsFilled_ = slotPointer_ = entryCounter_ = debounceCount_ = 0;
    fieldKind_ = 1;
    if (snAndWwn_ && sw_.enableMes) PrepareMes();
}

// The first three characters are free and the other seventeen must be digits, twenty in all.
int BarCodeEntry::IsValidQorSerial(const std::string& text) {
    if (text.size() != 20) return 0;
    for (size_t i = 3; i < 20; ++i)
        if (text[i] < '0' || text[i] > '9') return 0;
    return 1;
}

int BarCodeEntry::IsValidWorkOrder(const std::string& text) {
    if (text.size() != 5) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    return 1;
}

// Empty text counts as blank too, since nothing other than a space is found in it.
int BarCodeEntry::IsNotBlank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos ? 0 : 1;
}

void BarCodeEntry::OnOK(const std::string& typed) {
    if (snAndWwn_) {
        EnterIdentityField(typed);
    } else {
        EnterSerialOrWorkOrder(typed);
    }
}

// ---- serial-number mode ------------------------------------------------------------------

std::string BarCodeEntry::SerialModeSlot(int slot) const {
    return sw_.workOrder ? SlotText(workOrder_[slot], 5) : SlotText(serial_[slot], 64);
}

// The text is cut here as well, to 5 or 20 characters, whatever length the caller passes.
void BarCodeEntry::StoreSerialModeSlot(int slot, const std::string& text) {
    if (sw_.workOrder) {
        CopySlot(workOrder_[slot], 5, text.substr(0, 5));
    } else {
        CopySlot(serial_[slot], 63, text.substr(0, 20));
    }
}

bool BarCodeEntry::SerialModeValid(const std::string& text) const {
    if (qorVariant_) return IsValidQorSerial(text) != 0;
    if (sw_.workOrder) return IsValidWorkOrder(text) != 0;
    return IsNotBlank(text) != 0;
}

// Compares column 1 of all rows. Empty cells are passed over, as otherwise two rows not yet filled
// would count as a repeat.
bool BarCodeEntry::ListHasDuplicate() const {
    for (size_t a = 0; a < cells_.size(); ++a) {
        if (cells_[a][1].empty()) continue;
        for (size_t b = a + 1; b < cells_.size(); ++b)
            if (cells_[a][1] == cells_[b][1]) return true;
    }
    return false;
}

// Selection 0 fills the next row in order; any other selection replaces the value of one row. Both
// write the new value first, then look for duplicates over the whole list and put the old value
// back if there is one.
void BarCodeEntry::EnterSerialOrWorkOrder(const std::string& typed) {
    const bool wo = sw_.workOrder != 0;
    const std::string text = typed.substr(0, static_cast<size_t>(editLimit_));
    editText_ = typed;
    const std::string repeat =
        wo ? "The input Work Order number is repeat" : "The input serial number is repeat";

    // Ordinary modes report a full list before looking at the text. With QOR handling the same
    // condition ends quietly further down, and only for entries in order.
    if (!qorHandling_ && rowsFilled_ >= g_FoundDeviceCount) {
        mp::ShowMessage(wo ? "The input Work Order number over port number"
                           : "The input serial number over port number");
        return;
    }

    bool fast = false;
    if (qorHandling_) {
        const uint64_t now = mp::TickMs();
        // An entry counts as fast when it comes within kDebounceMs of the one before. The first is
        // never fast, and the time is renewed by dropped entries too, so an unbroken burst stays
        // fast to its end.
        fast = debounceCount_ > 0 && now - lastEntryTick_ < kDebounceMs;
        lastEntryTick_ = now;
        ++debounceCount_;
    }
    auto invalid = [&] {
        mp::ShowMessage(wo ? "Please check inputting Work Order Number!"
                           : "Please check inputting SN!");
    };

    if (comboSel_ == 0) {
        if (qorHandling_ && rowsFilled_ >= g_FoundDeviceCount) return;
        // Never past the last row, whatever the found count says.
        if (rowsFilled_ >= RowCount()) {
            mp::ShowMessage(wo ? "The input Work Order number over port number"
                               : "The input serial number over port number");
            return;
        }
        if (!SerialModeValid(text)) return invalid();
        // A fast entry is dropped without a message once a slot is filled, so a double read cannot
        // run on into the next port.
        if (qorHandling_ && fast && slotPointer_ > 0) {
            editText_.clear();
            return;
        }
        for (int s = 0; s < slotPointer_ && s < 16; ++s) {
            if (SerialModeSlot(s) == text) {
                mp::ShowMessage(wo && qorHandling_ ? "The input Work order number is repeat"
                                                   : repeat);
                editText_.clear();
                return;
            }
        }
        if (!qorHandling_) {
            // Moves on to the next usable port. With ports 2 and 5 usable, the first entry goes
            // from slot 0 to slot 1; the pointer then stands at 2 and the second entry goes on to
            // slot 4.
            int s = slotPointer_;
            while (s < kMaxPorts && !Usable(s + 1)) ++s;
            if (s >= kMaxPorts) {
                mp::ShowMessage(wo ? "Work Order number Assign Fail"
                                   : "Serial Number Assign Fail!");
                return;
            }
            slotPointer_ = s;
        }
        if (slotPointer_ >= kMaxPorts) return;
        const int slot = slotPointer_;
        const int row = rowsFilled_;
        // Kept for the way back: after a change of selection the order starts again at the first
        // row, so slot and cell may already hold a value.
        const std::string oldSlot = SerialModeSlot(slot);
        const std::string oldCell = cells_[row][1];
        StoreSerialModeSlot(slot, text);
        cells_[row][1] = text;
        ++slotPointer_;
        ++rowsFilled_;
        editText_.clear();
        // The loop above saw only slots before the pointer. The list also holds rows filled by an
        // update or before the order was restarted.
        if (ListHasDuplicate()) {
            --slotPointer_;
            --rowsFilled_;
            cells_[row][1] = oldCell;
            // The refused value must not stay in the slot either, or Finish would hand the
            // same identity to two drives.
            StoreSerialModeSlot(slot, oldSlot);
            mp::ShowMessage(repeat);
        }
        return;
    }

    // Update order: row k - 1.
    const int row = comboSel_ - 1;
    if (row >= RowCount()) return;
    // Every slot is compared, the row's own included, so typing the value a row already has is
    // also refused as a repeat.
    for (int s = 0; s < kMaxPorts; ++s) {
        if (qorHandling_ && fast) {
            editText_.clear();
            return;
        }
        if (SerialModeSlot(s) == text) {
            mp::ShowMessage(qorHandling_ ? "The input serial number is repeat" : repeat);
            editText_.clear();
            return;
        }
    }
    editText_.clear();
    if (!SerialModeValid(text)) return invalid();
    const std::string oldCell = cells_[row][1];
    cells_[row][1] = text;
    if (ListHasDuplicate()) {
        cells_[row][1] = oldCell;
        mp::ShowMessage(repeat);
        return;
    }
    int slot = -1;
    if (qorHandling_) {
        slot = row;
    } else {
        // Finds the port behind the selected row by counting usable ports. With ports 2 and 5
        // usable, selection 2 reaches its count at port 5, which is slot 4.
        for (int port = 1, n = 0; port <= kMaxPorts; ++port) {
            if (Usable(port) && ++n == comboSel_) {
                slot = port - 1;
                break;
            }
        }
    }
    // Reached when fewer ports are usable now than when the rows were built. The cell is put back
    // so that the list shows no value that has no slot.
    if (slot < 0) {
        cells_[row][1] = oldCell;
        mp::ShowMessage(wo ? "Work Order Number Assign Fail!" : "Serial Number Assign Fail!");
        return;
    }
    StoreSerialModeSlot(slot, text);
}

// ---- SN-and-WWN mode --------------------------------------------------------------------

int BarCodeEntry::FieldLimit(int field) const {
    switch (field) {
        case FIELD_SN:
            return 20;
        case FIELD_WWN:
            return 16;
        case FIELD_THIRD:
            return sw_.extra == BARCODE_EXTRA_PPID ? 23 : 32;
        default:
            return 16;
    }
}

const char* BarCodeEntry::FieldName(int field) const {
    switch (field) {
        case FIELD_SN:
            return "SN";
        case FIELD_WWN:
            return "WWN";
        case FIELD_THIRD:
            return sw_.extra == BARCODE_EXTRA_PPID ? "PPID" : "PSID";
        default:
            return "MSID";
    }
}

// The form in which a value is kept in its slot; the list keeps the typed text.
std::string BarCodeEntry::StoredForm(int field, const std::string& text) const {
    if (field == FIELD_SN) {
        if (!sw_.rightJustify) return text;
        // Blanks go in front up to 20 characters: "AB12" becomes sixteen blanks and then "AB12".
        return std::string(20 - std::min<size_t>(20, text.size()), ' ') + text;
    }
    if (field == FIELD_THIRD && sw_.extra == BARCODE_EXTRA_PPID) {
        std::string padded = text;
        // Padded with blanks to 24 characters, then the two characters of each pair change places.
        // "ABCDE" becomes "BADC E" followed by 18 blanks.
        padded.resize(24, ' ');
        for (size_t i = 0; i + 1 < 24; i += 2) std::swap(padded[i], padded[i + 1]);
        return padded;
    }
    return text;
}

std::string BarCodeEntry::SlotValue(int field, int slot) const {
    switch (field) {
        case FIELD_SN:
            return SlotText(serial_[slot], 64);
        case FIELD_WWN:
            return SlotText(wwn_[slot], 17);
        case FIELD_THIRD:
            if (sw_.extra == BARCODE_EXTRA_PPID) {
                const auto* p = reinterpret_cast<const char*>(ppid_[slot]);
                // The 24 bytes have no terminator, so the length is fixed and a zero first byte
                // marks an empty slot. A stored PPID is padded with blanks and therefore does not
                // start with zero.
                return p[0] ? std::string(p, 24) : std::string();
            }
            return SlotText(psid_[slot], 33);
        default:
            return SlotText(msid_[slot], 33);
    }
}

// Expects the result of StoredForm, not the typed text.
void BarCodeEntry::StoreField(int field, int slot, const std::string& stored) {
    switch (field) {
        case FIELD_SN:
            CopySlot(serial_[slot], 63, stored);
            break;
        case FIELD_WWN:
            CopySlot(wwn_[slot], 16, stored);
            break;
        case FIELD_THIRD:
            if (sw_.extra == BARCODE_EXTRA_PPID) {
                // Copies 24 bytes without looking at the length, which is right only because
                // StoredForm pads a PPID to exactly that size.
                std::memcpy(ppid_[slot], stored.data(), 24);
            } else {
                CopySlot(psid_[slot], 32, stored);
            }
            break;
        default:
            CopySlot(msid_[slot], 32, stored);
    }
}

int BarCodeEntry::FindDuplicatePort(int field, const std::string& text) const {
    // The slots hold the stored form (right-justified serials, swapped PPIDs), so the typed
    // text is compared in that form; compared as typed, a repeat would slip through.
    const std::string stored = StoredForm(field, text);
    // Returns the first port that holds the value, or 0 for none. Empty slots cannot match,
    // because blank text is refused before this is called.
    for (int s = 0; s < kMaxPorts; ++s)
        if (SlotValue(field, s) == stored) return s + 1;
    return 0;
}

// Takes the count back, so the next text is taken for the same field of the same row.
void BarCodeEntry::UndoEntry() {
    --entryCounter_;
    editText_.clear();
}

// A single running counter decides where each text goes. Every early exit after the count is
// raised has to go through UndoEntry, or all later values would land one field too far.
void BarCodeEntry::EnterIdentityField(const std::string& typed) {
    const int c = ++entryCounter_;
    // With three fields per port, entry 5 gives (4 % 3) + 1 = 2, the WWN, and the row below is 4 /
    // 3 = 1, the second one.
    const int field = ((c - 1) % fieldCount_) + 1;
    fieldKind_ = c % fieldCount_;
    const std::string text = typed.substr(0, static_cast<size_t>(FieldLimit(field)));
    editText_ = typed;

    if (!IsNotBlank(text)) {
        mp::ShowMessage(
            Format(" Please check inputting %s, don't input all space key or "
                   "nothing.\r\n Please input again.",
                   FieldName(field)));
        return UndoEntry();
    }
    int row;
    if (comboSel_ == 0) {
        row = (c - 1) / fieldCount_;
        if (row >= RowCount()) {
            mp::ShowMessage("Data Assign overflow!!");
            return UndoEntry();
        }
    } else {
        // With a row selected the counter chooses only the field; the row stays fixed however many
        // values follow.
        row = comboSel_ - 1;
        if (row >= RowCount()) return UndoEntry();
    }
    const int port = rowPort_[row];

    // With two fields per port the even entries are the WWNs, so the default-WWN switch lets
    // several ports carry the same one.
    const bool skipDuplicate = sw_.defaultWwn && (sw_.showPpid ? (c % 2 == 1) : (c % 2 == 0));
    if (!skipDuplicate) {
        const int q = FindDuplicatePort(field, text);
        // The value already belongs to this very port, so the user may keep it; Yes goes on and
        // stores it again. A match on another port is always refused.
        if (q == port) {
            if (mp::ShowMessage(Format(" The input %s is the same old value.\r\n Do yow want to "
                                       "use it?",
                                       FieldName(field)),
                                "Question", mp::MB_YESNO | mp::MB_ICONQUESTION) != mp::IDYES)
                return UndoEntry();
        } else if (q != 0) {
            const bool lead = fieldCount_ == 4 && field == FIELD_THIRD;
            mp::ShowMessage(Format(lead ? " The input %s is repeat, please check and retry."
                                        : "The input %s is repeat, please check and retry.",
                                   FieldName(field)));
            return UndoEntry();
        }
    }
    if (field == FIELD_WWN && !IsHex(text)) {
        mp::ShowMessage(
            " The input WWN is invalid, please check and retry.\r\n Input characters must be "
            "0~9, A~F, a~f");
        return UndoEntry();
    }
    // The slot gets the padded or swapped form and the cell the text as typed, so the two may
    // differ for the same value.
    StoreField(field, port - 1, StoredForm(field, text));
    cells_[row][field] = text;

    // The MES look-up answers a serial number with its WWN, so it follows serial entries
    // only; the WWN field it filled is skipped in the automatic order.
    if (sw_.enableMes && comboSel_ == 0 && field == FIELD_SN) {
        RequestWwnFromMes(row);
        // With two fields, serial entry 1 leaves the counter at 2, so the next text is entry 3:
        // the serial of the second row.
        ++entryCounter_;
    }
    const bool fromInPlace = inPlace_;
    inPlace_ = false;
    inPlaceRow_ = inPlaceColumn_ = -1;
    editText_.clear();
    // An edit in the list selects its row only for one value. The counter stays where the edit put
    // it, so entry in order goes on with the field after the edited one.
    if (fromInPlace) comboSel_ = 0;
    // The counter now stands at the last value taken, so this is the limit of the field that comes
    // next.
    editLimit_ = FieldLimit((entryCounter_ % fieldCount_) + 1);
}

void BarCodeEntry::OnClickList(int row, int column) {
    if (!snAndWwn_) return;
    // A click on the port column or outside the rows only ends an edit in the list; selection and
    // counter stay as they were.
    if (row < 0 || row >= RowCount() || column <= 0 || column > fieldCount_) {
        inPlace_ = false;
        inPlaceRow_ = inPlaceColumn_ = -1;
        return;
    }
    inPlace_ = true;
    inPlaceRow_ = row;
    inPlaceColumn_ = column;
    editText_.clear();
    editLimit_ = FieldLimit(column);
    comboSel_ = row + 1;
    // Set to one less than the clicked cell, because the next entry adds one first. Row 1, column
    // 2 of three fields gives 4; entry 5 is then field 2 of row 1.
    entryCounter_ = row * fieldCount_ + column - 1;
}

void BarCodeEntry::OnSelchangePortCombo(int index) {
    if (index < 0 || index >= static_cast<int>(combo_.size())) return;
    comboSel_ = index;
    // Only the positions are reset; slots and cells keep their values. Back at selection 0, entry
    // therefore starts over at the first row and replaces what is there.
    rowsFilled_ = slotPointer_ = entryCounter_ = debounceCount_ = 0;
    fieldKind_ = 1;
    editText_.clear();
    if (snAndWwn_) editLimit_ = 20;
}

// ---- Finish ------------------------------------------------------------------------------

bool BarCodeEntry::SlotHasValue(int slot) const {
    // In SN-and-WWN mode the serial alone decides, so a port with only a WWN counts as empty.
    return (sw_.workOrder && !snAndWwn_) ? workOrder_[slot][0] != 0 : serial_[slot][0] != 0;
}

// Returns 1 when the dialog may close, and 0 when the user has to go on after a message or a
// declined question.
int BarCodeEntry::OnButtonFinish() {
    int filledRows = 0;
    for (const auto& row : cells_)
        if (!row[1].empty()) ++filledRows;
    const char* incomplete = nullptr;
    // With this switch every row needs a value in its first field; without it one filled row is
    // enough.
    if (sw_.checkAllInput) {
        if (filledRows < RowCount()) incomplete = "Please check all port whether inputted SN!";
    } else if (filledRows == 0) {
        incomplete = snAndWwn_       ? "Please check whether inputted WWN!"
                     : sw_.workOrder ? "Please check whether inputted Work order number!"
                                     : "Please check whether inputted SN!";
    }
    if (incomplete) {
        mp::ShowMessage(incomplete);
        editText_.clear();
        return 0;
    }
    for (int s = 0; s < kMaxPorts; ++s) g_BarcodeSlotFilled[s] = SlotHasValue(s) ? 1 : 0;

    if (qorVariant_ && filledRows < 8) {
        if (!askContinue("One or More Ports Contain No Serial Number! ", "Warning!!")) {
            editText_.clear();
            return 0;
        }
        g_BarcodeRescanPending = 1;
    }
    // The logs come before the ready flag, so a file that cannot be written leaves g_BarCodeReady
    // as it was.
    if (!WriteFinishLogs()) return 0;
    if (qorVariant_) g_BarcodeRescanPending = 1;
    g_BarCodeReady = 1;
    return 1;
}

// All contents are built in memory first, then all names are checked, and only then is anything
// written. A bad name thus leaves no file behind, though a failed write may follow one that
// succeeded.
int BarCodeEntry::WriteFinishLogs() {
    struct LogFile {
        std::string name, content;
        bool secret = false;
    };
    std::vector<LogFile> files;
    auto line = [](int port, const std::string& value) {
        return "Port " + std::to_string(port) + ": " + value + "\r\n";
    };
    if (qorVariant_) {
        int first = -1;
        // The first slot with a serial names the file, and the file then lists the filled slots
        // only.
        for (int s = 0; s < kMaxPorts; ++s)
            if (serial_[s][0] && first < 0) first = s;
        if (first >= 0) {
            LogFile f{"SN_" + SlotText(serial_[first], 64) + ".Log", "", false};
            for (int s = 0; s < kMaxPorts; ++s)
                if (serial_[s][0]) f.content += line(s + 1, SlotText(serial_[s], 64));
            files.push_back(f);
        }
    } else if (g_FoundDeviceCount > 0) {
        int first = 0;
        // Here the first usable port names the files, and every usable port gets a line even if
        // nothing was entered for it. With no usable port no file is made, and the result is still
        // 1.
        for (int port = 1; port <= kMaxPorts && !first; ++port)
            if (Usable(port)) first = port;
        if (first) {
            const int fs = first - 1;
            LogFile main, second;
            if (snAndWwn_) {
                main.name = "WWN_" + SlotText(wwn_[fs], 17) + ".Log";
                if (sw_.extra == BARCODE_EXTRA_PPID) {
                    // Name and content use the slot's form, so a PPID appears here with its pairs
                    // swapped and padded, not as typed.
                    second.name = "PPID_" + SlotValue(FIELD_THIRD, fs) + ".Log";
                } else if (sw_.extra == BARCODE_EXTRA_PSIDMSID) {
                    second.name = "PSID_MSID_" + SlotText(psid_[fs], 33) + ".Log";
                } else if (sw_.extra == BARCODE_EXTRA_PSID) {
                    second.name = "PSID_" + SlotText(psid_[fs], 33) + ".Log";
                }
                // The security identities are secrets: their file is for the owner only.
                second.secret =
                    sw_.extra == BARCODE_EXTRA_PSIDMSID || sw_.extra == BARCODE_EXTRA_PSID;
            } else {
                main.name = (sw_.workOrder ? "WON_" : "SN_") + SerialModeSlot(fs) + ".Log";
            }
            for (int port = 1; port <= kMaxPorts; ++port) {
                if (!Usable(port)) continue;
                const int s = port - 1;
                if (!snAndWwn_) {
                    main.content += line(port, SerialModeSlot(s));
                    continue;
                }
                main.content += line(port, SlotText(wwn_[s], 17));
                if (sw_.extra == BARCODE_EXTRA_PPID) {
                    second.content += line(port, SlotValue(FIELD_THIRD, s));
                } else if (sw_.extra == BARCODE_EXTRA_PSIDMSID) {
                    second.content +=
                        line(port, SlotText(psid_[s], 33) + "    " + SlotText(msid_[s], 33));
                } else if (sw_.extra == BARCODE_EXTRA_PSID) {
                    second.content += line(port, SlotText(psid_[s], 33));
                }
            }
            files.push_back(main);
            // Without an extra field the second name stays empty and only the WWN file is written.
            if (!second.name.empty()) files.push_back(second);
        }
    }
    // Scanned text names the files: a value that is not a plain file name (a separator, "..")
    // would write outside the chosen folder, so Finish refuses it.
    for (const auto& f : files) {
        if (!mp::IsSafeFileComponent(f.name)) {
            mp::ShowMessage(
                Format("Can't create log file '%s', please check the input values!", f.name),
                "ERROR", mp::MB_ICONERROR);
            return 0;
        }
    }
    for (const auto& f : files) {
        const std::string path = mp::NativePath(logFolder_ + "\\" + f.name);
        const bool ok = f.secret
                            ? mp::WriteFileAtomic(path, f.content.data(), f.content.size(), 0600)
                            : mp::WriteFileBytes(path, f.content.data(), f.content.size());
        if (!ok) {
            mp::ShowMessage(Format("Can't create log file '%s'!", path), "ERROR", mp::MB_ICONERROR);
            return 0;
        }
    }
    return 1;
}

// Reads the serial back from each drive and compares it with the one entered. The first drive that
// cannot be opened or read ends the whole comparison, and the ports after it keep the status they
// had.
void BarCodeEntry::OnButtonCompare() {
    if (!qorVariant_) return;
    for (int port = 1; port <= 8; ++port) {
        const int s = port - 1;
        // Passes over slots that are empty or start with a character below '0', such as a blank.
        if (static_cast<uint8_t>(serial_[s][0]) < 0x30) continue;
        std::string& status = cells_[s][2];
        DriveHandle handle = kInvalidDriveHandle;
        const uint8_t id = g_PortDriveId[port];
        if (id == 0 || id == 0xFF || !OpenDriveWithRetry(id, &handle)) {
            status = "Open Drive Port" + std::to_string(port) + " Fail !!";
            return;
        }
        uint8_t identify[512] = {};
        const uint8_t block[16] = {0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (!SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, identify, 512, block)) {
            status = "Read ID Table Fail!";
            UnlockAndCloseDrive(handle);
            return;
        }
        std::string serial(20, ' ');
        // The serial fills bytes 20 to 39 of the identify data, with the two characters of each
        // word swapped: bytes 'B', 'A' are read as "AB".
        for (int i = 0; i < 20; i += 2) {
            serial[i] = static_cast<char>(identify[20 + i + 1]);
            serial[i + 1] = static_cast<char>(identify[20 + i]);
        }
        // All 20 characters count, blanks included. Serials accepted in this mode are exactly 20
        // long, so the lengths agree.
        status = serial == SlotText(serial_[s], 64) ? "Compare SN success!" : "Compare SN Fail!";
        UnlockAndCloseDrive(handle);
    }
}

// Serial-number mode hands its slots over whatever the dialog returned, while SN-and-WWN mode does
// so only after OK and otherwise leaves the globals untouched.
void HandOverBarcodes(const BarCodeEntry& entry, int dialogResult) {
    if (!entry.SnAndWwnMode()) {
        const BarCodeSwitches& sw = entry.Switches();
        for (int s = 0; s < kMaxPorts; ++s) {
            if (sw.workOrder) {
                // Five digits and the byte after them. Empty slots are copied as well, so a port
                // without input does not keep an earlier dialog's value.
                std::memcpy(g_BarcodeWorkOrder[s], entry.WorkOrderSlot(s), 6);
            } else {
                std::memcpy(g_BarcodeSN[s], entry.SerialSlot(s), 64);
            }
        }
        return;
    }
    if (dialogResult != mp::IDOK) return;
    const BarCodeSwitches& sw = entry.Switches();
    for (int s = 0; s < kMaxPorts; ++s) {
        std::memcpy(g_BarcodeSN[s], entry.SerialSlot(s), 64);
        std::memcpy(g_BarcodeWWN[s], entry.WwnSlot(s), 17);
        if (sw.extra == BARCODE_EXTRA_PPID) std::memcpy(g_BarcodePPID[s], entry.PpidSlot(s), 24);
        if (sw.extra == BARCODE_EXTRA_PSIDMSID || sw.extra == BARCODE_EXTRA_PSID) {
            // Copies the 32 value bytes without the terminator that follows them in the entry's
            // slot. The globals of an extra field that is not in use are not written.
            std::memcpy(g_BarcodePSID[s], entry.PsidSlot(s), 32);
            std::memcpy(g_BarcodeMSID[s], entry.MsidSlot(s), 32);
        }
    }
}
