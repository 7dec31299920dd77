// Finding a widget under test by its objectName; a missing one fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>

namespace mptest {

template <class T>
T* Child(QWidget& parent, const char* name) {
    T* w = parent.findChild<T*>(name);
    EXPECT_NE(nullptr, w) << name;
    return w;
}

}  // namespace mptest
