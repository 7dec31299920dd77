// The holder of the loaded production configuration: every value of the configuration file,
// the station's paths, the flash selection and its flash record. The Parameter page widget
// sits over one object of this class and shows its fields; the console build and the
// engineering window use an object without any window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/css_image.h"
#include "config/flash_database.h"
#include "config/image_patch.h"
#include "device/transport.h"

// What the core page needs of its window (the Qt page implements it; the console build has
// none). Called on the UI thread only.
class IParameterPageView {
public:
    virtual ~IParameterPageView() = default;
    // Shows recomputed serial texts in "Begin Serial", "Serial Mask" and "End Serial".
    virtual void ShowSerialRange(const char* begin, const char* mask, const char* end) = 0;
    // State of the "WWN 16byte" box; and the box "WWN" unchecked with its edit disabled.
    virtual int IsWwn16Checked() = 0;
    virtual void DisableWwn() = 0;
};

// The SATA signal edits as the operator typed them (Gen1..Gen3).
struct SataTxTexts {
    std::string preEmphasis[3];
    std::string amplitude[3];
};
// Gen1, Gen2, Gen3 in turn: pre-emphasis below 80, then amplitude below 128; the first value
// out of range shows its message and gives 0.
int CheckSataTx(const SataTxTexts& tx);
// A [WWN] WWN16 list of 16 comma-separated values: each value's first two characters go into
// backup (32 characters) and, as a hexadecimal pair, into bytes. 0 when the list is empty or
// holds fewer than 16 values (nothing is stored then).
int ParseWwn16List(const char* line, uint8_t bytes[16], char backup[33]);

class CParameterPage {
public:
    // publish = true makes the object the station's g_ParameterPage (the page itself);
    // helpers built only to hold a configuration pass false. The destructor unpublishes the
    // object, so g_ParameterPage never points at a dead one.
    explicit CParameterPage(bool publish = true);
    virtual ~CParameterPage();
    CParameterPage(const CParameterPage&) = delete;
    CParameterPage& operator=(const CParameterPage&) = delete;

    // Paths: program folder, settings file, flash database, firmware layout file and, when a
    // configuration is selected, the configuration path.
    void BuildFilePaths();
    // Configuration path = program folder + "\Config\" + g_ConfigName + ".ini".
    void BuildConfigPath();

    // Reads the page's keys from m_ConfigPath into cfg (signed-firmware keys first when the
    // Fennix switch is on).
    void LoadConfig();
    void LoadExtraConfig();
    // Writes the page's [TEST] and [CID] keys to m_ConfigPath; lines it does not own survive.
    void SaveConfig();

    // Flash selection.
    // Reads [TEST] FLASHNAME into m_FlashName, lists the whole database and selects the entry
    // of that name.
    void LoadFlashName();
    // Rebuilds m_FoundFlash: all parts (keepAll = 1) or those whose ID equals the reference
    // flash ID g_RefFlashId (keepAll = 0).
    void SearchAllFlashList(int keepAll);
    int GetFlashDBSection(std::string* section);
    // m_FlashListPos = first entry named m_FlashName, or 0.
    void FindFlashListIndex();
    // A new choice in the flash list (pos < 0: none): clears the record and, with a choice,
    // parses the part's info line.
    void OnSelchangeFlashName(int pos);
    int ParseFlashDataBaseInfo();
    static void ParseFlashInfoLine(FlashInfoRecord* record, const char* line, int idOnly);
    // The list searches of the "Manual" and "Auto" buttons without the buttons: they rebuild
    // the list (and, for Auto, show the count or the warning) and select position 0 when the
    // list is not empty. They return the number of entries.
    int SearchFlashManual();
    int SearchFlashAuto();
    // The console build's loader: loads [TEST] FLASHNAME and FLASHDBINFO of the configuration
    // file "\Config\<fileName>" into the record and returns [TEST] Run2Plane. A name that is
    // not a plain file name is refused: nothing is read and the configuration path stays
    // empty.
    int LoadFlashInfoFromConfig(const char* fileName);
    // Why no image may be built for the configuration's flash part ([TEST] FLASHNAME of
    // m_ConfigPath): none named, or the database does not list it with an info line whose ID
    // bytes are set. Empty when the part can be built.
    std::string FlashPartProblem();
    // True when the configuration's serial length is one the "SN Length" list offers (SNLEN 0
    // to 10). A stored length outside it reads the serial texts cut to that length: the page
    // then writes none of them back, or the product's serial counter would be lost.
    bool SerialLengthOffered() const { return cfg.SNLEN >= 0 && cfg.SNLEN <= 10; }
    // The checks every image build makes before it writes anything: the part as above, and
    // (CheckFlashRecordForBuild) the page's record holding that part. Each shows why (caption
    // "ERROR") and gives 0 on failure.
    int CheckFlashPartForBuild();
    int CheckFlashRecordForBuild();

    // The output-drive-strength list of a flash part, chosen by its name (first match of
    // "B27A", "B27B", "BICS5", else the common list), and its flash-type code.
    struct DriveStrengthEntry {
        const char* text;
        int itemValue;
    };
    struct DriveStrengthList {
        std::vector<DriveStrengthEntry> entries;
        int flashTypeCode;
    };
    static DriveStrengthList DriveStrengthListFor(const char* flashName);
    // ODS_VALUE from an item value and the flash maker code: the item value itself for the
    // makers 0x2C, 0x89 and 0xB5, else 0, 6, 4, 2 for the items 0..3.
    static int DriveStrengthValue(int itemValue, uint8_t makerCode);
    // Refills the drive-strength state from the selected flash part and the stored
    // OutputDriveStrength position: flash-type code, item value and ODS_VALUE. A stored
    // position the list does not have counts as "Not support" (item 0).
    void UpdateOutputDriveStrength();

    // The window-less part of a reload: configuration path, flash list and selection of the
    // stored part (its database line is kept, FLASHDBINFO is written by the save), the
    // configuration's keys, the drive-strength state; the page then shows what the file holds
    // (saved = 1). Nothing is written.
    void ReloadConfig();

    // Firmware images (parameter_page_images.cpp): composition from the pieces into
    // "\Firmware\4810\" with the loaded configuration's Run2Plane and the ShowDownloadSPI
    // switch, the copies for the Linux download tool and the firmware-tag check.
    int CombineAllFWBin();
    int CombineFWBin(int kind, uint8_t* buffer, size_t size);
    int ReadSectionLayout(uint32_t type, SectionLayout* out);
    void CopyImagesForLinuxTool();
    // Recomputes the section digests of a whole image of size bytes; 0 when the image's table
    // names a section outside it.
    static int UpdateSectionDigests(uint8_t* image, size_t size);
    // Checks m_FirmwareTag against the selected flash (m_FlashTypeCode); shows the reason and
    // gives 0 when the package does not suit it.
    int CheckFirmwareTag() const;

    // Patching (image_patch.h). The patcher works on a copy of the page's fields
    // (configuration, switches, flash record, serial, WWN); PatchCSSBin takes its results back.
    ImagePatcher MakeImagePatcher() const;
    // Patches "\CSS\<image of kind>" in place with the loaded configuration.
    int PatchCSSBin(int kind);
    // Copies the composed images to "\CSS\" and patches them with the stored configuration
    // (asking first when the page holds unsaved edits).
    int GenerateCSSBin();
    // The window-less build: compose, load the configuration, copy to "\CSS\", patch.
    int GenerateFWBin();
    // "Create CSS File with All Parameter": refused while a run is active; in signed-firmware
    // mode the signed packages, else the images composed, copied to "\CSS\", patched and
    // checked against the selected flash, then copied for the Linux download tool.
    void OnButtonCreateCSS();

    // Commands and checks of the page (parameter_page_commands.cpp). Each check shows its
    // message and gives 0 when it refuses, else 1.
    int CheckSataTxAndSecurity(const SataTxTexts& tx);
    int CheckRdtFirmwareChoice(int downloadIsp, int ispType, int doRdt, int doLts) const;
    int CheckThermalStages(int enabled, const char* s1, const char* s2, const char* s3) const;
    int CheckFieldRanges() const;
    // The values a run checks before it starts, with the same bounds and messages as Start's
    // check (setting_bounds.h), so the page never saves a value its Start refuses. With copy
    // compare on, a sector count outside the dialog's range takes the dialog's own default
    // first, as the page does not show it.
    // The first serial is checked as Start checks it, named in savePath (the file the save
    // writes; empty: the current configuration).
    int CheckRunSettings(const std::string& savePath = {});
    // A first serial is never cut without a word: when the stored [TEST] SERIALBEGIN is longer
    // than the serial length the save writes, asks first. 1 to save, 0 (the default answer)
    // keeps the stored one: nothing is saved.
    int ConfirmFirstSerialCut() const;
    // g_ConfigName = name, [INITIAL] LISTNO = name, configuration path rebuilt.
    void PublishConfigName(const char* name);
    // [INITIAL] ISLOADCONFIGAS = flag.
    void WriteLoadConfigFrom(int on);
    // Copies the "Load Config from" source into "\Config\" under its title; 1 when the target
    // is the source itself or the copy succeeded. A title that is not a plain file name is
    // refused (0), so no outside name leads a write out of the folder.
    int CopyLoadConfigAsFileToDefaultDir() const;
    // Refills g_ConfigNames and points both indexes at the "Load Config from" title (or 0).
    void RefreshConfigNames();

    // Serial and WWN settings (parameter_page_serial.cpp). Both may be called from any thread:
    // off the UI thread they run on it and the caller waits.
    void UpdateSerialRange();
    // Takes the WWN list of WWN.ini when the "WWN 16byte" box (or [CID] WWN16) is on: its bytes
    // into m_Wwn16 and its text into m_Wwn16Backup (empty when off or refused). The box's click
    // also writes the text to [CID] WWN16StrBackup; a start keeps it (writeBackup 0) until the
    // run is accepted.
    int LoadWwn16FromFile(int writeBackup = 1);

    IParameterPageView* m_View = nullptr;

    // Per-drive patches (image_patches.cpp) on a port's own copy of a whole image of size
    // bytes: the identity fields of its CID section (type 4) and the IDENTIFY block of its ISP
    // section (type 5). Texts are bounded to their fields. A block that does not lie inside
    // the image is left alone and the result is 0. The caller recomputes the digests.
    static int PatchSerialNumber(uint8_t* image, size_t size, const char* serial);
    static int PatchWWN(uint8_t* image, size_t size, const char* wwn);
    static int PatchModelName(uint8_t* image, size_t size, const char* model);
    static int PatchPSID(uint8_t* image, size_t size, const char* psid);
    static int PatchMSID(uint8_t* image, size_t size, const char* msid);
    // Copies the RDT settings of the drive's own CID block into the MP parameter area of every
    // MPISP section of the MP image; a drive that cannot tell leaves zeros there.
    void PatchMPISPFromDevice(DriveHandle drive, uint8_t* image, size_t size);
    // "\CSS\ISP4810.bin" with the first port's bar-code WWN; 1.
    int PatchCSSISPWWN();
    // Writes the image over "\CSS\ISP4810.bin" (its current length) and copies it into
    // "File For Linux Tool"; 1.
    int SaveCSSISPBin(const uint8_t* image, size_t size);
    // Stage headers of the signed-firmware mode: the 665-byte pretest header (into a zeroed
    // buffer), the 2-byte DRAM setting header, the 12-byte SATA PHY parameter block.
    static constexpr size_t kPretestHeaderSize = 665;
    void BuildPretestHeader(uint8_t* header);
    void BuildDramSetHeader(uint8_t* header) const;
    void BuildSataPhyParam(uint8_t* block) const;

    // Signed packages for the Linux download tool (linux_packages.cpp, signing.cpp), written
    // into "\File For Linux Tool\RSABin".
    int ReplaceKeyPair(uint8_t* publicKey, uint8_t* privateKey, int keyNumber);
    int GenerateRSABin();
    int BuildRSAPackage(int type);
    int BuildRSACommandPackage(int type);
    int BuildEfuseKeyPackage();
    int VerifyRSAPackages();
    int CheckRSAPackageID(int type);
    int WritePretestHeaderCommand(const uint8_t* pretestHeader);
    int WriteMPISPHeaderCommand(const uint8_t* dramHeader);
    int WriteISPHeaderCommand(int type);
    int WriteDramSetHeaderCommand(const uint8_t* dramHeader);
    int CheckOriginalISPVersion();
    int m_KeyPairImported = 0;

    // Every value of the configuration.
    ConfigValues cfg;

    // Paths (system style, joined to the program folder).
    std::string m_ProgramFolder;
    std::string m_SettingFilePath;
    std::string m_FlashDbPath;
    std::string m_CssDefPath;
    std::string m_ConfigPath;

    // "Load Config from" state.
    int m_LoadConfigFrom = 0;
    std::string m_LoadConfigFromPath;
    std::string m_LoadConfigFromTitle;

    // Flash selection. m_StoredFlashListed is 0 after a load whose stored part ([TEST]
    // FLASHNAME) the database does not list: the list then shows its first part, but nothing is
    // rewritten until the operator saves.
    int m_UseBetaDataBase = 0;
    int m_StoredFlashListed = 1;
    char m_FlashName[kFlashNameSize] = {};
    std::vector<FoundFlash> m_FoundFlash;  // at most kMaxFlashParts
    // What is wrong with the flash database itself: it is said once, not at every reload and
    // build check of the same configuration (the page reloads several times on its way to a
    // start). SayFlashDbProblem shows a problem not yet said; an empty one resets.
    std::string m_SaidFlashDbProblem;
    void SayFlashDbProblem(const std::string& problem);
    int m_FlashListPos = -1;
    FlashInfoRecord m_FlashRecord = {};
    char m_FlashInfoKept[kFlashInfoKeepChars + 1] = {};

    // List positions that are not keys (kept by the page widget).
    int m_IdemaListPos = 0;
    int m_DramVendorPos = 0;
    int m_DramSizePos = 0;
    int m_FlashSpeedPos = 0;
    int m_TempSensorPos = 0;
    int m_TempSensorValue = 0;
    int m_OdsItemValue = 0;
    int m_FlashTypeCode = 0;
    // Serial length the page shows (SNLEN + 10); the width the serial texts are read with.
    int m_SerialLength = kMaxSerialLength;
    uint8_t m_Wwn16[16] = {};
    char m_Wwn16Backup[33] = {};

    // The SATA signal values the CID page falls back on: the delivered ones (ISP piece bytes
    // 464..469 and 479), remembered whenever the ISP image is composed, then those of the last
    // CID block patched; m_SataSignalKnown is set then.
    uint8_t m_SataSignalDelivered[7] = {};
    int m_SataSignalKnown = 0;
    // What the last patch left: capacity in sectors, SLC cache, the CID firmware version.
    uint64_t m_Capacity = 0;
    uint32_t m_SlcCache = 0;
    char m_CidFirmwareVersion[9] = {};
    // Firmware package tag: 8 characters of the ISP image's CID block, kept by its patch.
    char m_FirmwareTag[9] = {};

    // State flags.
    int m_ControlsReady = 0;
    int m_Saved = 1;
    int m_WindowlessBuild = 0;

private:
    bool m_Published;
};
