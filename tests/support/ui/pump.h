// Pumping the UI until a condition holds: worker threads post their updates to the UI thread,
// so a page test waits by handling events, with a guard against a hung test.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace mptest {

// Handles events until done() holds or limitMs of real time have passed; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < limitMs) QTest::qWait(5);
    return done();
}

}  // namespace mptest
