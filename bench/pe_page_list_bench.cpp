// The PE Test Result page listing an analysis's lines (offscreen Qt): N lines arrive from a
// worker thread as the analysis produces them, and the UI thread shows them. Printed per size:
// the time until the last line is shown and the longest the UI thread went without handling
// its events (a 1 ms timer's largest gap). Both must grow no faster than the lines.
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <string>
#include <thread>

#include "controls/ui_bridge_qt.h"
#include "results/ui/pe_test_result_page.h"

namespace {

// Stands in for the analysis: what the page's sink receives, on a thread of its own.
void Produce(CPETestResultPage* page, int lines) {
    for (int i = 0; i < lines; ++i) {
        char text[96];
        snprintf(text, sizeof text, " CH %d CE %d Block %04X Page %03X Plane %d : %3d bit(s)",
                 i % 4, i / 4 % 4, i % 4096, i % 256, i % 2, i % 60);
        page->QueueLine(text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ScopedQtUiDispatcher dispatcher;
    for (int lines : {25000, 100000, 400000}) {
        CPETestResultPage page;
        page.resize(900, 600);
        page.show();
        QListWidget* list = page.findChild<QListWidget*>("listAnalysis");
        qint64 longest = 0, last = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start(1);
        std::thread producer(Produce, &page, lines);
        while (list->count() < lines) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        producer.join();
        const qint64 total = clock.elapsed();
        printf("%7d lines  all shown after %6lld ms  longest UI stall %4lld ms\n", lines,
               static_cast<long long>(total), static_cast<long long>(longest));
        fflush(stdout);
    }
    return 0;
}
