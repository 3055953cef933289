// Checks a labelled failure: its number, its original description (the first
// line of the report) and source (in the report), and the call-stack line
// that the label adds.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

#include "platform/runtime/Failure.h"

namespace textcheck {

// True when the report has the call-stack line of `label` ("Class.Op(a,b)"):
// the operation's name followed by each parameter name with its value.
inline bool reportHasFrame(const QString& report, const QString& label)
{
    const qsizetype open = label.indexOf('(');
    const QString name = open < 0 ? label : label.left(open);
    const QStringList params =
        open < 0 ? QStringList() : label.mid(open + 1).chopped(1).split(',', Qt::SkipEmptyParts);
    for (const QString& line : report.split(QStringLiteral("\r\n"))) {
        if (!line.contains(QStringLiteral("Call Stack: ") + name + '('))
            continue;
        bool all = true;
        for (const QString& p : params)
            all = all && line.contains(p + '=');
        if (all)
            return true;
    }
    return false;
}

inline void expectFailure(const std::function<void()>& fn, qint32 number, const QString& label,
                          const QString& description = {}, const QString& source = {})
{
    try {
        fn();
        ADD_FAILURE() << "no failure, expected " << number << " under " << label.toStdString();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), number) << f.description().toStdString();
        EXPECT_TRUE(reportHasFrame(f.description(), label))
            << label.toStdString() << " not in\n" << f.description().toStdString();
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
