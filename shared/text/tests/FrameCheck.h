// Test helpers for the text utilities' failures: whether a report holds the
// call-stack frame of a label, and readable gtest output for Qt strings and
// variants.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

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
