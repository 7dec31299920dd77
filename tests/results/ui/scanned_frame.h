// The real frame of the result-page tests: built, shown and scanned over the loaded bench.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/page_globals.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "support/ui/find_widget.h"

namespace mptest {

// Builds the frame at the size, shows it and runs a scan to its end (failing the test when
// any of that does not work; use with ASSERT_NO_FATAL_FAILURE).
inline void OpenScannedFrame(std::unique_ptr<CMainFrameDlg>* frame, int width, int height) {
    *frame = std::make_unique<CMainFrameDlg>();
    ASSERT_TRUE((*frame)->OnInitDialog());
    (*frame)->resize(width, height);
    (*frame)->show();
    QApplication::processEvents();
    auto* main = qobject_cast<CMainPage*>((*frame)->Tabs()->PageAt(0));
    ASSERT_NE(nullptr, main);
    QTest::mouseClick(Child<QPushButton>(*main, "buttonScan"), Qt::LeftButton);
    main->WaitScanFinished();
    ASSERT_EQ(1, g_ScanDone.load());
}

}  // namespace mptest
