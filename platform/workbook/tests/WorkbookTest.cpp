#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/ZipBuilder.h"

using namespace wb;

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

std::string show(const CellValue& v)
{
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "<empty>";
            else if constexpr (std::is_same_v<T, QString>)
                return "text(" + std::to_string(x.size()) + "): " + x.left(40).toStdString();
            else if constexpr (std::is_same_v<T, double>)
                return "number " + std::to_string(x);
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, Formula>)
                return "formula =" + x.text.toStdString();
            else
                return "date " + x.toString(Qt::ISODateWithMs).toStdString();
        },
        v);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Restores the replace hook when a test ends.
struct ScopedReplaceHook {
    explicit ScopedReplaceHook(Workbook::ReplaceHook hook) : previous(Workbook::setBeforeReplaceHook(std::move(hook))) {}
    ~ScopedReplaceHook() { Workbook::setBeforeReplaceHook(previous); }
    Workbook::ReplaceHook previous;
};

class WorkbookFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(WorkbookFiles, RoundTripReadsBackEveryValue)
{
    const QString nonAscii = QStringLiteral("Grüße, 日本語, ") + QString::fromUcs4(U"\U0001F600 beyond the BMP");
    const std::vector<CellValue> values = {
        QStringLiteral("line one\r\nline two\tafter a tab"),
        QStringLiteral("  blanks at both ends  "),
        nonAscii,
        QStringLiteral("_x0041_"),
        QStringLiteral("literal _x000D_ and _x005F_ inside"),
        QString(2000, u'a'),
        QString(32767, u'z'),
        3.25,
        -1234567.5,
        true,
        false,
        utc(2024, 2, 29, 13, 45, 59),
        std::monostate(),
        QString(),
        QStringLiteral("after the empty cell"),
    };
    Workbook book;
    Worksheet& first = book.addSheet(QStringLiteral("Zeta"));
    first.appendRow({QStringLiteral("Header")});
    for (const CellValue& v : values)
        first.appendRow({QStringLiteral("left"), v, QStringLiteral("right")});
    book.addSheet(QStringLiteral("Alpha")).setCell(0, 0, QStringLiteral("a"));
    book.addSheet(QStringLiteral("Mitte"));  // an empty sheet keeps its place
    const QString file = path(QStringLiteral("out.xls"));
    book.write(file);

    Workbook back;
    back.read(file);
    ASSERT_EQ(back.sheetCount(), 3);
    EXPECT_EQ(back.sheet(0).name(), QStringLiteral("Zeta"));
    EXPECT_EQ(back.sheet(1).name(), QStringLiteral("Alpha"));
    EXPECT_EQ(back.sheet(2).name(), QStringLiteral("Mitte"));
    EXPECT_EQ(back.sheet(2).rowCount(), 0);
    EXPECT_FALSE(back.date1904());
    const Worksheet& sheet = back.sheet(0);
    EXPECT_EQ(sheet.cell(0, 0), CellValue(QStringLiteral("Header")));
    for (size_t i = 0; i < values.size(); ++i) {
        const qsizetype row = qsizetype(i) + 1;
        EXPECT_EQ(sheet.cell(row, 0), CellValue(QStringLiteral("left"))) << i;
        EXPECT_TRUE(sheet.cell(row, 1) == values[i]) << "value " << i << ": " << show(sheet.cell(row, 1))
                                                      << " instead of " << show(values[i]);
        EXPECT_EQ(sheet.cell(row, 2), CellValue(QStringLiteral("right"))) << i;
    }
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("out.xls")});
}

TEST_F(WorkbookFiles, TextOverTheCellLimitRaisesAndWritesNothing)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    Workbook old;
    old.addSheet(QStringLiteral("S")).setCell(0, 0, QStringLiteral("old"));
    old.write(file);
    const QByteArray before = fileBytes(file);

    Workbook book;
    book.addSheet(QStringLiteral("S")).setCell(1, 2, QString(32768, u'x'));
    try {
        book.write(file);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), Workbook::kFileError);
        EXPECT_TRUE(f.description().contains(QStringLiteral("S!C2"))) << f.description().toStdString();
        EXPECT_TRUE(f.description().contains(QStringLiteral("32,767")));
    }
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_THROW(book.write(path(QStringLiteral("new.xlsx"))), Failure);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("book.xlsx")});
}

TEST_F(WorkbookFiles, FailureBeforeTheReplaceKeepsTheOldFileAndNoTemporary)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    Workbook old;
    old.addSheet(QStringLiteral("Old")).setCell(0, 0, 1.0);
    old.write(file);
    const QByteArray before = fileBytes(file);

    QString seenTemporary;
    {
        ScopedReplaceHook hook([&](const QString& temporary) {
            seenTemporary = temporary;
            EXPECT_TRUE(QFileInfo(temporary).isFile());
            throw Failure(Workbook::kFileError, QStringLiteral("test"), QStringLiteral("injected"));
        });
        Workbook book;
        book.addSheet(QStringLiteral("New")).setCell(0, 0, 2.0);
        EXPECT_THROW(book.write(file), Failure);
    }
    EXPECT_EQ(QFileInfo(seenTemporary).absolutePath(), QFileInfo(file).absolutePath());
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("book.xlsx")});
}

TEST_F(WorkbookFiles, WriteThroughASymlinkReplacesItsTarget)
{
    const QString target = path(QStringLiteral("real.xlsx"));
    const QString link = path(QStringLiteral("link.xlsx"));
    Workbook book;
    book.addSheet(QStringLiteral("S")).setCell(0, 0, QStringLiteral("v1"));
    book.write(target);
    ASSERT_TRUE(QFile::link(target, link));
    book.sheet(0).setCell(0, 0, QStringLiteral("v2"));
    book.write(link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    Workbook back;
    back.read(target);
    EXPECT_EQ(back.sheet(0).cell(0, 0), CellValue(QStringLiteral("v2")));
}

TEST(WorkbookSheets, NamesFollowTheWorksheetRules)
{
    struct Case {
        QString name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Orders"), true},
        {QString(31, u'n'), true},
        {QString(32, u'n'), false},
        {QString(), false},
        {QStringLiteral("it's"), true},
        {QStringLiteral("'quoted'"), false},
        {QStringLiteral("a:b"), false},
        {QStringLiteral("a[b"), false},
        {QStringLiteral("a]b"), false},
        {QStringLiteral("a*b"), false},
        {QStringLiteral("a?b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("Grüße 日本"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Workbook::isValidSheetName(c.name), c.valid) << c.name.toStdString();
        Workbook book;
        if (c.valid) {
            EXPECT_EQ(book.addSheet(c.name).name(), c.name);
        } else {
            try {
                book.addSheet(c.name);
                ADD_FAILURE() << "accepted " << c.name.toStdString();
            } catch (const Failure& f) {
                EXPECT_EQ(f.number(), 5);
            }
        }
    }
}

TEST(WorkbookSheets, FindIgnoresCaseAndDuplicatesAreRefused)
{
    Workbook book;
    book.addSheet(QStringLiteral("Straße"));
    book.addSheet(QStringLiteral("Orders"));
    EXPECT_EQ(book.findSheet(QStringLiteral("ORDERS")), &book.sheet(1));
    EXPECT_EQ(book.findSheet(QStringLiteral("STRASSE")), nullptr);
    EXPECT_EQ(book.findSheet(QStringLiteral("straße")), &book.sheet(0));
    EXPECT_EQ(book.findSheet(QStringLiteral("Missing")), nullptr);
    EXPECT_THROW(book.addSheet(QStringLiteral("orders")), Failure);
    EXPECT_EQ(book.sheetCount(), 2);
    EXPECT_THROW(book.sheet(2), Failure);
}

TEST(WorkbookSerialDates, BothSystemsConvertBothWays)
{
    struct Case {
        double serial;
        bool date1904;
        QDateTime when;
    };
    const std::vector<Case> cases = {
        {61, false, utc(1900, 3, 1)},
        {59, false, utc(1900, 2, 28)},
        {1, false, utc(1900, 1, 1)},
        {0.5, false, utc(1899, 12, 30, 12)},
        {45000.75, false, utc(2023, 3, 15, 18)},
        {2958465, false, utc(9999, 12, 31)},
        {0, false, utc(1899, 12, 30)},
        {2958465 + 86399.0 / 86400, false, utc(9999, 12, 31, 23, 59, 59)},
        {0, true, utc(1904, 1, 1)},
        {43538.75, true, utc(2023, 3, 15, 18)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Workbook::fromSerial(c.serial, c.date1904), c.when) << c.serial;
        const auto serial = Workbook::toSerial(c.when, c.date1904);
        ASSERT_TRUE(serial.has_value()) << c.serial;
        EXPECT_DOUBLE_EQ(*serial, c.serial);
    }
    // Seconds survive the day fraction.
    const QDateTime withSeconds = utc(2011, 7, 4, 23, 59, 59);
    EXPECT_EQ(Workbook::fromSerial(*Workbook::toSerial(withSeconds, false), false), withSeconds);
    // Serial 60 is Excel's phantom 1900-02-29.
    EXPECT_EQ(Workbook::fromSerial(60, false), utc(1900, 2, 28));
    EXPECT_FALSE(Workbook::toSerial(utc(1899, 12, 31), false).has_value());
    EXPECT_FALSE(Workbook::toSerial(utc(1903, 12, 31), true).has_value());
    EXPECT_FALSE(Workbook::fromSerial(3.0e6, false).isValid());
}

}  // namespace
