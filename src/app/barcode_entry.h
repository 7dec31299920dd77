// The rules of the bar-code dialog: the operator scans, port by port, the identity values the
// next run writes into the drives (serial numbers, work orders, or serial number with WWN and
// the security identities), and Finish checks them, writes the small log files and marks them
// ready for the production page.
//
// The dialog window (CBarCodeDlg in app/ui) is only a view over this object: it passes the
// typed text and the clicks in, and shows the cells, the edit text and the combo that this
// object keeps. A bar-code scanner types like a keyboard and ends every code with Enter, so
// every entry is one OnOK call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The security field shown beside serial number and WWN, chosen by the tool switches.
enum BarCodeExtraField : int {
    BARCODE_EXTRA_NONE = 0,
    BARCODE_EXTRA_PPID = 1,
    BARCODE_EXTRA_PSIDMSID = 2,
    BARCODE_EXTRA_PSID = 3,
};

// The fields of the SN-and-WWN mode, numbered as their list columns.
enum BarCodeField : int {
    FIELD_SN = 1,
    FIELD_WWN = 2,
    FIELD_THIRD = 3,  // PPID or PSID
    FIELD_MSID = 4,
};

// The tool switches the dialog acts on, read from the switch block when it opens.
struct BarCodeSwitches {
    int workOrder = 0;  // [OPTION] ENABLEQORTALVIK
    int qorMode = 0;    // [OPTION] ENABLEQORMODE
    int extra = BARCODE_EXTRA_NONE;
    int rightJustify = 0;   // [OPTION] BarcodeSNRightJustify
    int checkAllInput = 0;  // [OPTION] CheckBarcodeSNAllInput
    int enableMes = 0;      // [MES] ENABLEMES
    int defaultWwn = 0;     // [OPTION] ENABLEDEFAULTWWN
    int showPpid = 0;       // [OPTION] ShowPPID as set (the duplicate-check exception uses it)

    static BarCodeSwitches FromSwitchBlock();
};

class BarCodeEntry {
public:
    // How long a MES look-up may take before its program is ended.
    static constexpr unsigned kDefaultMesTimeoutMs = 60000;
    // Two scans closer together than this are one code read twice (QOR handling).
    static constexpr uint64_t kDebounceMs = 800;

    // snAndWwn: 0 serial-number mode ("Bar Code"), 1 SN-and-WWN mode.
    BarCodeEntry(int snAndWwn, const BarCodeSwitches& switches);
    explicit BarCodeEntry(int snAndWwn)
        : BarCodeEntry(snAndWwn, BarCodeSwitches::FromSwitchBlock()) {}

    // Builds the columns, rows and combo entries from the usable drives and prepares the MES
    // link; call once when the dialog opens.
    void OnInitDialog();

    // Enter: one entry of the text typed into the edit in use (the in-place cell edit while
    // it is shown, else the entry edit).
    void OnOK(const std::string& typed);
    void OnSelchangePortCombo(int index);
    // A click on the list: row -1 or column 0 hides the in-place edit; a value cell opens it
    // (SN-and-WWN mode only).
    void OnClickList(int row, int column);
    // 1 when Finish was accepted (the dialog ends with IDOK); 0 leaves the dialog open.
    int OnButtonFinish();
    void OnButtonCompare();

    // The operator's answer to "One or More Ports Contain No Serial Number!": 1 Continue,
    // 0 Return. The window relabels its buttons; without a window it is a plain OK/Cancel box.
    std::function<int(const std::string& text, const std::string& caption)> askContinue;

    // What the window shows.
    struct Column {
        std::string title;
        int width = 0;
    };
    const std::vector<Column>& Columns() const { return columns_; }
    int RowCount() const { return static_cast<int>(rowPort_.size()); }
    int RowPort(int row) const { return rowPort_[row]; }
    const std::string& Cell(int row, int column) const { return cells_[row][column]; }
    const std::vector<std::string>& ComboEntries() const { return combo_; }
    int ComboSelection() const { return comboSel_; }
    const std::string& PromptLabel() const { return prompt_; }
    // The text left in the edit in use after the last action, and the entry edit's limit.
    const std::string& EditText() const { return editText_; }
    int EditLimit() const { return editLimit_; }
    bool InPlaceShown() const { return inPlace_; }
    int InPlaceRow() const { return inPlaceRow_; }
    int InPlaceColumn() const { return inPlaceColumn_; }
    bool CompareShown() const { return qorVariant_; }
    bool SnAndWwnMode() const { return snAndWwn_ != 0; }
    int FieldCount() const { return fieldCount_; }
    const BarCodeSwitches& Switches() const { return sw_; }

    const std::string& LogFolder() const { return logFolder_; }
    void SetLogFolder(const std::string& folder) { logFolder_ = folder; }

    // The per-port slots, by port - 1.
    const char* SerialSlot(int i) const { return serial_[i]; }
    const char* WorkOrderSlot(int i) const { return workOrder_[i]; }
    const char* WwnSlot(int i) const { return wwn_[i]; }
    const uint8_t* PpidSlot(int i) const { return ppid_[i]; }
    const char* PsidSlot(int i) const { return psid_[i]; }
    const char* MsidSlot(int i) const { return msid_[i]; }

    // The MES link.
    int PrepareMes();
    int RequestWwnFromMes(int row);
    int ParseMesLog(int port, const std::string& serial);
    static int CheckFileExists(const std::string& path);
    const std::string& MesLogPath() const { return mesLogPath_; }
    const std::string& MesErrorText() const { return mesError_; }
    void SetMesTimeoutMs(unsigned ms) { mesTimeoutMs_ = ms; }

    // Validation of one scanned value.
    static int IsValidQorSerial(const std::string& text);
    static int IsValidWorkOrder(const std::string& text);
    static int IsNotBlank(const std::string& text);

private:
    void EnterSerialOrWorkOrder(const std::string& text);
    void EnterIdentityField(const std::string& text);
    void UndoEntry();
    // Port (1..16) whose stored value of the field equals the value's stored form, or 0.
    int FindDuplicatePort(int field, const std::string& text) const;
    // The value as its slot keeps it (padding, word swap); at most the slot's size.
    std::string StoredForm(int field, const std::string& text) const;
    std::string SlotValue(int field, int slot) const;
    void StoreField(int field, int slot, const std::string& stored);
    bool ListHasDuplicate() const;
    // Serial-number mode: the value kind's slot text and store.
    std::string SerialModeSlot(int slot) const;
    void StoreSerialModeSlot(int slot, const std::string& text);
    bool SerialModeValid(const std::string& text) const;
    int FieldLimit(int field) const;
    const char* FieldName(int field) const;
    int WriteFinishLogs();
    bool SlotHasValue(int slot) const;

    int snAndWwn_;
    BarCodeSwitches sw_;
    bool qorHandling_ = false;  // ENABLEQORMODE: debounce, fixed slots
    bool qorVariant_ = false;   // serial numbers with QOR handling: 8 rows, Compare
    int fieldCount_ = 1;

    std::vector<Column> columns_;
    std::vector<int> rowPort_;
    std::vector<std::vector<std::string>> cells_;
    std::vector<std::string> combo_;
    int comboSel_ = 0;
    std::string prompt_;
    std::string editText_;
    int editLimit_ = 20;
    std::string logFolder_;

    // Serial-number mode counters.
    int rowsFilled_ = 0;
    int slotPointer_ = 0;
    // SN-and-WWN mode counters.
    int entryCounter_ = 0;
    int fieldKind_ = 1;
    bool inPlace_ = false;
    int inPlaceRow_ = -1;
    int inPlaceColumn_ = -1;
    // Debounce: entries since the target was chosen and the tick of the last one.
    int debounceCount_ = 0;
    uint64_t lastEntryTick_ = 0;

    char serial_[16][64] = {};
    char workOrder_[16][6] = {};
    char wwn_[16][17] = {};
    uint8_t ppid_[16][24] = {};
    char psid_[16][33] = {};
    char msid_[16][33] = {};

    std::string settingsPath_;
    std::string mesProgram_, mesSettings_, mesHost_, mesLogPath_;
    std::string mesReport_, mesError_;
    unsigned mesTimeoutMs_ = kDefaultMesTimeoutMs;
};

// What the production page does after the dialog: serial-number mode copies the slots whatever
// the result; SN-and-WWN mode copies them only after an accepted Finish (result IDOK).
void HandOverBarcodes(const BarCodeEntry& entry, int dialogResult);
