/*
 * Checks column lettering where the letters carry, then writes workbooks to a temporary directory:
 * formulas with results must read back as those results, and a formula that is too long must fail
 * the write.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"

using namespace wb;

TEST(ColumnName, LettersUpToTheLastColumn)
{
    // Indexes are 0-based and letters have no zero digit: 26 one-letter and 676 two-letter names
    // fill 0 to 701, so 702 starts AAA. XFD is 24*676 + 6*26 + 4 = 16384th, index 16383.
    const std::pair<int, const char*> rows[] = {{0, "A"},  {25, "Z"},  {26, "AA"},  {51, "AZ"},   {52, "BA"},
                                                {77, "BZ"}, {78, "CA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto& [index, letters] : rows)
        EXPECT_EQ(columnName(index), QString::fromLatin1(letters)) << index;
    EXPECT_EQ(failureOf([] { columnName(16384); }).number(), 9);
    EXPECT_EQ(failureOf([] { columnName(-1); }).number(), 9);
}

TEST(Formula, CachedResultsReadBackAndWidthsDoNotDisturbReading)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.xlsx"));
    Workbook book;
    Worksheet& sheet = book.addSheet(QStringLiteral("File_List"));
    sheet.setCell(0, 0, QStringLiteral("List"));
    // Quotes and ampersands in both formula and result must survive XML escaping.
    sheet.setCell(1, 0, Formula{QStringLiteral("B2&\"?q=\"&C2"), QStringLiteral("https://h/search?q=a\"b")});
    sheet.setCell(1, 1, QStringLiteral("https://h/search"));
    sheet.setCell(1, 2, QStringLiteral("a\"b"));
    sheet.setCell(2, 0, Formula{QStringLiteral("1+2"), 3.0});
    sheet.setColumnWidth(0, 71.7);
    sheet.setColumnWidth(1, 19.7);
    book.write(file);

    Workbook back;
    back.read(file);
    const Worksheet& s = back.sheet(0);
    // The reader yields the stored result as a plain value, not a Formula.
    EXPECT_EQ(s.cell(1, 0), CellValue(QStringLiteral("https://h/search?q=a\"b")));
    EXPECT_EQ(s.cell(2, 0), CellValue(3.0));
    EXPECT_EQ(s.cell(1, 2), CellValue(QStringLiteral("a\"b")));
}

TEST(Formula, OverlongFormulaIsRefusedBeforeWriting)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long.xlsx"));
    Workbook book;
    // One character over the 8192 a spreadsheet formula may hold; setCell accepts it, only write
    // refuses.
    book.addSheet(QStringLiteral("S")).setCell(0, 0, Formula{QString(8193, u'1'), 1.0});
    EXPECT_EQ(failureOf([&] { book.write(file); }).number(), Workbook::kFileError);
    EXPECT_FALSE(QFileInfo::exists(file));
}
