#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

#include "platform/runtime/Failure.h"
#include "shared/text/U_DefaultName.h"
#include "shared/text/tests/FrameCheck.h"

using textcheck::expectFailure;

namespace {

TEST(U_DefaultName, GetDefaultNameTakesTheFirstFreeName)
{
    const struct {
        std::optional<QStringList> taken;
        QString base;
        qint32 style;
        QString expected;
    } cases[] = {
        {QStringList{"New Dataset (2)", ""}, "New Dataset", 1, "New Dataset"},
        {QStringList{"New Dataset", "new dataset (2)", ""}, "New Dataset", 1, "New Dataset (3)"},
        {QStringList{"orders", "orders3", ""}, "orders", 0, "orders2"},
        {QStringList{"x"}, "x", 2, "x-2"},
        {std::nullopt, "a", 1, "a"},
        {QStringList{""}, "", 0, "2"},
        {QStringList{""}, "", 1, " (2)"},
        {QStringList{"A", "a2", "A3"}, "a", 0, "a4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U_DefaultName().GetDefaultName(c.taken, c.base, c.style), c.expected)
            << c.base.toStdString() << " style " << c.style;
}

TEST(U_DefaultName, ApplyStyleToNameOfUnknownStyleIsEmpty)
{
    EXPECT_EQ(U_DefaultName().ApplyStyleToName(QStringLiteral("x"), 2, 3), QString());
    EXPECT_EQ(U_DefaultName().ApplyStyleToName(QStringLiteral("x"), 12, 1), QStringLiteral("x (12)"));
}

TEST(U_DefaultName, UnknownStyleWithEmptyNameTakenRaisesInsteadOfLooping)
{
    EXPECT_EQ(U_DefaultName().GetDefaultName(QStringList{"x"}, QStringLiteral("x"), 7), QString());
    expectFailure([] { U_DefaultName().GetDefaultName(QStringList{"x", ""}, QStringLiteral("x"), 7); }, 5,
                  QStringLiteral("U_DefaultName.GetDefaultName(NamesArray,BaseName,Style)"));
}

}  // namespace
