// Helpers of the address tests: parsing in one call, and checking a failure
// that travelled through the error module (number, raised source and the
// raised description at the head of the report).
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/runtime/Failure.h"
#include "shared/uri/Uri.h"

// Readable failure messages for texts.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
[[maybe_unused]] static void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral("|")).toStdString() << ']';
}

inline std::shared_ptr<Uri> parsed(const QString& text, const Uri* base = nullptr)
{
    auto uri = std::make_shared<Uri>();
    uri->Parse(text, base);
    return uri;
}

// The failure f raised, or none.
template <class F>
std::optional<Failure> failureOf(F&& f)
{
    try {
        f();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// The report starts with the raised description and repeats it, and the
// raised source, on lines of their own, so the exact text can be checked.
inline void expectReported(const std::optional<Failure>& failure, qint32 number,
                           const QString& source, const QString& description)
{
    ASSERT_TRUE(failure.has_value()) << "nothing raised";
    EXPECT_EQ(failure->number(), number);
    const QString report = failure->description();
    EXPECT_TRUE(report.startsWith(description)) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Description: ") + description + QStringLiteral("\r\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Source: ") + source + QStringLiteral(" \r\n")))
        << report.toStdString();
}
