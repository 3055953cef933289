// Test helpers for the text utilities' failures: whether a report holds the
// call-stack frame of a label, the check of a labelled failure (number,
// frame, original description and source), and readable gtest output for Qt
// strings and variants.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

namespace textcheck {

// True when the failure's report has the frame of `label` ("Class.Proc(a,b)"):
// the call-stack line of the method, naming each parameter in order.
inline bool hasFrame(const Failure& failure, const QString& label)
{
    const qsizetype open = label.indexOf(QLatin1Char('('));
    const QString method = open < 0 ? label : label.left(open);
    const QStringList params =
        open < 0 ? QStringList() : label.mid(open + 1, label.size() - open - 2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& line : failure.description().split(QStringLiteral("\r\n"))) {
        if (!line.startsWith(QStringLiteral("  Call Stack: ") + method + QLatin1Char('(')))
            continue;
        qsizetype at = 0;
        bool all = true;
        for (const QString& p : params) {
            at = line.indexOf(p + QLatin1Char('='), at);
            if (at < 0) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

// Runs fn and checks the labelled failure it must raise: its number, the
// frame of `label`, and when given its original description (the first line
// of the report) and source (named in the report).
inline void expectFailure(const std::function<void()>& fn, qint32 number, const QString& label,
                          const QString& description = {}, const QString& source = {})
{
    try {
        fn();
        ADD_FAILURE() << "no failure, expected " << number << " under " << label.toStdString();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), number) << f.description().toStdString();
        EXPECT_TRUE(hasFrame(f, label)) << label.toStdString() << " not in\n" << f.description().toStdString();
        if (!description.isEmpty()) {
            EXPECT_EQ(f.description().section(QStringLiteral("\r\n"), 0, 0).trimmed(), description)
                << f.description().toStdString();
        }
        if (!source.isEmpty()) {
            bool found = false;
            for (const QString& line : f.description().split(QStringLiteral("\r\n")))
                found = found || line.trimmed() == QStringLiteral("Source: ") + source;
            EXPECT_TRUE(found) << f.description().toStdString();
        }
    }
}

}  // namespace textcheck

[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
[[maybe_unused]] static void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "{" << l.join(QStringLiteral(" ; ")).toStdString() << "}";
}
[[maybe_unused]] static void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.typeName().toStdString() << "(";
    try {
        *os << v.toString().toStdString();
    } catch (...) {
    }
    *os << ")";
}
