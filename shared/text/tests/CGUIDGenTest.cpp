/*
 * Checks that NewGUID gives upper-case hex digits in groups of 8-4-4-4-12 without braces, and that
 * two new generators give different values.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "shared/text/CGUIDGen.h"

namespace {

TEST(CGUIDGen, NewGUIDIsUpperCaseWithoutBracesAndNew)
{
    const QRegularExpression form(QStringLiteral(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = CGUIDGen().NewGUID();
    const QString b = CGUIDGen().NewGUID();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
}

}  // namespace
