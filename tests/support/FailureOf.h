// Test helpers for expected errors: the Failure a callable raised (number 0
// when it raised none) and just its number, so rule tables can list the
// errors they expect; raisedFailure() where raising is itself the expectation.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "platform/runtime/Failure.h"

// The Failure f raised; number 0 when it raised none.
inline Failure failureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Failure& failure) {
        return failure;
    }
    return Failure();
}

// The number of the Failure f raised; 0 when it raised none.
template <class F>
qint32 failureNumber(F&& f)
{
    try {
        f();
    } catch (const Failure& failure) {
        return failure.number();
    }
    return 0;
}

// The Failure f raised; records a test failure when it raised none.
inline Failure raisedFailure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no Failure was raised";
    return Failure();
}

// A failure raised inside a labelled operation: the number is kept, the
// report starts with the original text, names the original source in its
// header and lists the operation's label in its call stack.
inline void expectRaised(const Failure& f, quint32 number, const QString& source, const QString& description,
                         const QString& label)
{
    EXPECT_EQ(f.number(), qint32(number)) << f.description().toStdString();
    EXPECT_TRUE(f.description().startsWith(description + QStringLiteral(" \r\n"))) << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QStringLiteral("  Source: ") + source + QStringLiteral(" \r\n")))
        << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: ") + label + u'('))
        << f.description().toStdString();
}
