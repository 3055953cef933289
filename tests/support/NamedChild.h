// A window's child of the given type and object name, for widget tests: a
// missing child fails the test at the look-up, named, before a null pointer
// is used.
#pragma once

#include <QLatin1String>
#include <QWidget>
#include <gtest/gtest.h>

template <class T>
T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

template <class T>
T* child(QWidget* w, const char* name)
{
    return child<T>(*w, name);
}
