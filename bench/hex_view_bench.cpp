// The engineering window's hex view with 1 MiB and 256 MiB of data (offscreen Qt): one page
// painted into an image, one page scrolled (Page Down on the view, then the page painted) and
// one byte inserted near the start (the Insert key on byte 16). Painting a page touches only
// the lines on the page, so its time must not grow with the data; an insert moves the rest of
// the data and grows with it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <map>
#include <memory>
#include <vector>

#include "engineering/ui/hex_edit.h"

namespace {

constexpr int kMiB = 1024 * 1024;

// One view per data size, kept for the whole run: setting up 256 MiB is not what is timed.
// The views are widgets, so they must go before the application object does.
std::map<int, std::unique_ptr<CHexEdit>> g_views;

CHexEdit& ViewOf(int mebibytes) {
    std::unique_ptr<CHexEdit>& view = g_views[mebibytes];
    if (!view) {
        view = std::make_unique<CHexEdit>();
        view->resize(820, 420);  // about twenty lines
        std::vector<uint8_t> data(static_cast<size_t>(mebibytes) * kMiB);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        view->SetData(data.data(), static_cast<int>(data.size()), 0);
        view->SetOptions(1, 1, 1, 1);
        view->show();
        QImage warm(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&warm);  // the first paint makes the font and the layout
    }
    return *view;
}

void PaintPage(CHexEdit& view, QImage& image) { view.viewport()->render(&image); }

void SendKey(CHexEdit& view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&view, &press);
}

void BM_PaintPage(benchmark::State& state) {
    CHexEdit& view = ViewOf(static_cast<int>(state.range(0)));
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        PaintPage(view, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["lines"] = view.Model().m_nLinesPerPage;
}

void BM_ScrollPage(benchmark::State& state) {
    CHexEdit& view = ViewOf(static_cast<int>(state.range(0)));
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.setFocus();
    for (auto _ : state) {
        const int before = view.Model().m_nFirstByte;
        SendKey(view, Qt::Key_PageDown);
        if (view.Model().m_nFirstByte == before) {
            // At the bottom: back to the top, and that page is the one timed.
            SendKey(view, Qt::Key_Home, Qt::ControlModifier);
        }
        PaintPage(view, image);
    }
}

void BM_InsertByteNearStart(benchmark::State& state) {
    CHexEdit& view = ViewOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        view.Model().m_nSelStart = view.Model().m_nSelEnd = -1;
        view.Model().m_nCaretByte = 16;
        view.Model().m_nEditMode = HEM_HEX_HIGH;
        SendKey(view, Qt::Key_Insert);
    }
    state.counters["length"] = view.GetLength();
}

BENCHMARK(BM_PaintPage)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollPage)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertByteNearStart)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_views.clear();
    return 0;
}
