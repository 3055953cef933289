// The check of a failure that an HTTP class must raise: its number and, when
// given, the start of its description. Shared by the HTTP tests.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "platform/runtime/Failure.h"

namespace httptest {

// Runs fn, which must raise a Failure numbered `number` whose description
// starts with descriptionStart (any description when it is empty).
inline void expectRaises(const std::function<void()>& fn, qint32 number, const QString& descriptionStart = {})
{
    try {
        fn();
        ADD_FAILURE() << "no error, expected " << number;
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), number) << f.description().toStdString();
        if (!descriptionStart.isEmpty()) {
            EXPECT_TRUE(f.description().startsWith(descriptionStart)) << f.description().toStdString();
        }
    }
}

}  // namespace httptest
