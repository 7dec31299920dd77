#include "app/ui/main_tab_ctrl.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QTabBar>
#include <cstring>

#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/barcode_dlg.h"
#include "app/ui/main_page.h"
#include "config/config_globals.h"
#include "config/ui/parameter_page_widget.h"
#include "config/ui/qc_setting_page_widget.h"
#include "controls/text_fit.h"
#include "controls/ui_bridge_qt.h"
#include "engineering/ui/view_cid_dlg.h"
#include "results/ui/device_detail_dlg.h"
#include "results/ui/eight_port_rdt_page.h"
#include "results/ui/error_code_define_dlg.h"
#include "results/ui/flash_diagnosis_page.h"
#include "results/ui/id_table_page.h"
#include "results/ui/lts_info_page.h"
#include "results/ui/mark_bad_info_page.h"
#include "results/ui/pe_test_result_page.h"
#include "results/ui/phy_modify_page.h"
#include "results/ui/self_test_result_page.h"
#include "results/ui/ssd_information_dlg.h"
#include "results/ui/training_window_dlg.h"
#include "tools/ui/assembly_verification_page.h"
#include "tools/ui/clear_smart_page.h"
#include "tools/ui/qc_test_page_widget.h"
#include "tools/ui/qc_tool_page_widget.h"
#include "tools/ui/update_cid_page.h"

// The page of a slot, or nullptr while that page is not built. Each page joins this table
// when its subsystem lands; no placeholder pages are shown meanwhile.
QWidget* CreatePageFor(int slot) {
    switch (slot) {
        case PAGE_MAIN:
            return new CMainPage();
        case PAGE_PARAMETER:
            return new ParameterPageWidget();
        case PAGE_QC_SETTING:
            return new QCSettingPageWidget();
        case PAGE_ID_TABLE:
            return new CIdTablePage();
        case PAGE_SELF_TEST_RESULT:
            return new CSelfTestResultPage();
        case PAGE_MARK_BAD_INFO:
            return new CMarkBadInfoPage();
        case PAGE_FLASH_DIAGNOSIS:
            return new CFlashDiagnosisPage();
        case PAGE_PHY_MODIFY:
            return new CPhyModifyPage();
        case PAGE_PE_TEST_RESULT:
            return new CPETestResultPage();
        case PAGE_LTS_INFO:
            return new CLtsInfoPage();
        case PAGE_8P_RDT_RESULT:
            return new C8PortRdtResultPage();
        case PAGE_ASSEMBLY_VERIFICATION:
            return new AssemblyVerificationPageWidget(nullptr,
                                                      [] { return OpenBarCodeDialog(nullptr, 0); });
        case PAGE_QC_TEST:
            return new QCTestPageWidget();
        case PAGE_QC_TOOL:
            return new QCToolPageWidget();
        case PAGE_CLEAR_SMART_TOOL:
            return new ClearSmartToolPageWidget();
        case PAGE_ONLY_UPDATE_CID:
            return new OnlyUpdateCIDIdentifyPageWidget();
        default:
            return nullptr;
    }
}

namespace {

// A tab's page inside a scroll area: the window can be smaller than a page (a page holds the
// station's layout and is as wide as its texts need), and every control stays reachable. The
// area asks for its page's whole size, so the frame opens at what its pages need where the
// screen has the room.
class PageScrollArea : public QScrollArea {
public:
    explicit PageScrollArea(QWidget* page) {
        setObjectName(page->objectName() + QStringLiteral("Scroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(page);
    }
    QSize sizeHint() const override {
        const QWidget* page = widget();
        return page->minimumSize().expandedTo(page->minimumSizeHint()).expandedTo(page->sizeHint());
    }
    QSize minimumSizeHint() const override { return QSize(100, 100); }
};

}  // namespace

CMainTabCtrl::CMainTabCtrl(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("mainTabCtrl"));
    tabBar()->setFocusPolicy(Qt::NoFocus);
    g_MainDlgPtr = nullptr;
    g_ParameterPage = nullptr;
    g_QCSettingPage = nullptr;
    g_ENABLECLEARSMARTTOOL = 0;
    memset(kinds_, 0xFF, sizeof(kinds_));
    ReadModeOptions();
    ReadCustomerOptions();
    pageCount_ = SelectPages(flags_);
}

void CMainTabCtrl::keyPressEvent(QKeyEvent* event) { event->ignore(); }

CMainTabCtrl::~CMainTabCtrl() {
    // The pages are children of the tab control and go with it; the globals must not point
    // at them afterwards.
    CMainPage::Dialogs().selectConfig = nullptr;
    CMainPage::Dialogs().deviceDetail = nullptr;
    CMainPage::Dialogs().errorCodeDefine = nullptr;
    CMainPage::Dialogs().trainingWindows = nullptr;
    CMainPage::Dialogs().engineering = nullptr;
    CMainPage::Dialogs().ssdInformation = nullptr;
    g_MainDlgPtr = nullptr;
    g_ParameterPage = nullptr;
    g_QCSettingPage = nullptr;
}

template <class Page>
Page* CMainTabCtrl::FindPage() const {
    for (QWidget* page : pages_) {
        if (auto* found = qobject_cast<Page*>(page)) return found;
    }
    return nullptr;
}

void CMainTabCtrl::HandOverConfigSelection() {
    // A QC station makes the production list's selection current through its QC Setting
    // page, every other station through its Parameter page.
    // The Parameter page loads the file on the calling thread (a start's helper thread) itself.
    if (g_BeQCTool) {
        if (auto* qc = FindPage<QCSettingPageWidget>())
            RunOnThreadOf(qc, [qc] { qc->SelectConfigList(); });
    } else if (auto* parameter = FindPage<ParameterPageWidget>()) {
        parameter->SelectConfigList();
    }
}

bool CMainTabCtrl::CreatePages(int height) {
    memset(kinds_, 0xFF, sizeof(kinds_));
    int position = 0;
    for (int slot = 0; slot < kPageSlots; ++slot) {
        if (!flags_[slot]) continue;
        QWidget* page = CreatePageFor(slot);
        if (!page) continue;
        insertTab(position, new PageScrollArea(page), QString::fromLatin1(PageCaption(slot)));
        pages_[position] = page;
        kinds_[position] = static_cast<uint8_t>(slot);
        if (auto* main = qobject_cast<CMainPage*>(page)) {
            if (!main->OnInitDialog()) return false;
        }
        ++position;
    }
    current_ = 0;
    setCurrentIndex(0);
    // Every page's buttons, boxes and labels are at least as wide as their texts.
    for (QWidget* page : pages_) {
        if (page && !qobject_cast<CMainPage*>(page)) FitControlTexts(page);
    }
    LayoutPages(height);
    // Installed once every page exists: the production page's start selection is its own.
    if (FindPage<ParameterPageWidget>() || FindPage<QCSettingPageWidget>()) {
        CMainPage::Dialogs().selectConfig = [this] { HandOverConfigSelection(); };
    }
    // The right click on a port row: the production page owns the windows it opens.
    CMainPage::Dialogs().deviceDetail = OpenDeviceDetail;
    CMainPage::Dialogs().errorCodeDefine = [](QWidget*) { RunErrorCodeDefineDialog(); };
    CMainPage::Dialogs().trainingWindows = [](QWidget*) { RunTrainingWindowDialog(); };
    // "Debug": the engineering window behind the access code.
    CMainPage::Dialogs().engineering = OpenEngineeringWindow;
    // A port button opens the drive's SSD Information.
    CMainPage::Dialogs().ssdInformation = [](QWidget* owner, int port) {
        CSsdInformationDlg dlg(owner);
        dlg.SetPort(port);
        dlg.DoModal();
    };
    connect(this, &QTabWidget::currentChanged, this, &CMainTabCtrl::OnTabChanged,
            Qt::UniqueConnection);
    return true;
}

void CMainTabCtrl::LayoutPages(int height) {
    // The tab widget lays its pages out itself; the frame's height only bounds it.
    if (height > 0) setMinimumHeight(std::min(height, 200));
}

int CMainTabCtrl::PageKindAt(int position) const {
    return position >= 0 && position < kPageSlots ? kinds_[position] : 0xFF;
}

QWidget* CMainTabCtrl::PageAt(int position) const {
    return position >= 0 && position < kPageSlots ? pages_[position] : nullptr;
}

void CMainTabCtrl::OnTabChanged(int position) {
    if (position < 0 || position == current_) return;
    current_ = position;
    RefreshPage(PageKindAt(position));
}

void CMainTabCtrl::RefreshPage(int kind) {
    ++refreshes_;
    switch (kind) {
        case PAGE_MAIN:
            if (g_MainDlgPtr) g_MainDlgPtr->RestoreConfigSelection();
            break;
        case PAGE_PARAMETER:
            if (auto* parameter = FindPage<ParameterPageWidget>()) parameter->SelectConfigList();
            break;
        case PAGE_ID_TABLE:
            if (auto* idTable = FindPage<CIdTablePage>()) idTable->FillPortCombo();
            break;
        case PAGE_SELF_TEST_RESULT:
            // The first port's result shows at once (skipped while a run is active).
            if (auto* selfTest = FindPage<CSelfTestResultPage>()) {
                selfTest->FillPortCombo();
                selfTest->OnSelchangeComboPort();
            }
            break;
        case PAGE_MARK_BAD_INFO:
            if (auto* markBad = FindPage<CMarkBadInfoPage>()) markBad->FillPortCombo();
            break;
        case PAGE_FLASH_DIAGNOSIS:
            if (auto* diagnosis = FindPage<CFlashDiagnosisPage>()) diagnosis->FillPortCombo();
            break;
        case PAGE_LTS_INFO:       // fills its port list at its first paint with a drive
        case PAGE_PHY_MODIFY:     // refills its port list each time it drops down
        case PAGE_8P_RDT_RESULT:  // empties its tiles itself when shown after a detail
            break;
        default:
            // The other pages' refreshes come with the pages.
            break;
    }
}
