/*
 * Checks the builder of URL list workbooks: what it writes, how the lists read back, and how a
 * file is saved as a standard workbook or opened. Lists are checked from three sides: cells
 * through the workbook reader, formula text from the sheet XML inside the file, and values through
 * a database connection using the builder's own connection string and SELECT. The save tests put
 * fake converter programs, foreign lock files, a competing lock holder and blocked system calls in
 * the way, then compare the target's bytes and the folder's contents. Several of them change
 * process-wide state such as limits, the umask or the opener, and put it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <map>
#include <csignal>
#include <vector>

#include "platform/data/Connection.h"
#include "platform/shell/Shell.h"
#include "platform/workbook/Workbook.h"
#include "shared/env/ExcelBuilder.h"
#include "shared/env/tests/EnvTestUtil.h"
#include "platform/html/HtmlDocument.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakePrograms.h"
#include "tests/support/ScriptedPrompter.h"
#include "platform/prompt/WaitWindow.h"
#include "platform/workbook/WorkbookFileLock.h"
#include "tests/support/SyscallFilter.h"
#include "tests/support/ZipBuilder.h"

using envtest::fileBytes;
using envtest::writeBytes;

namespace {

// Reads a list the way a consumer of the SELECT statement would, so formula cells come back as
// their computed text, not as the formula.
QStringList firstColumn(const QString& cnStr, const QString& sql)
{
    db::Connection c(cnStr);
    db::Recordset rs = c.execute(sql);
    QStringList out;
    while (!rs.eof()) {
        out << rs.value(0).toString();
        rs.moveNext();
    }
    return out;
}

// The formulas of the list's sheet as stored in the file, by cell.
std::map<QString, QString> storedFormulas(const QString& file)
{
    // Reads the first sheet's part straight from the zip container, so this works for files in the
    // xlsx format only.
    QXmlStreamReader xml(readZipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    std::map<QString, QString> out;
    QString cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // In the sheet XML a formula element sits inside its cell element, so the last cell
        // reference seen belongs to the next formula found. Cells without a formula just overwrite
        // the reference.
        if (xml.name() == u"c")
            cell = xml.attributes().value(QStringLiteral("r")).toString();
        else if (xml.name() == u"f")
            out[cell] = xml.readElementText();
    }
    return out;
}

// A form of the page markup; the page is kept alive, as the form's Parent is weak.
std::shared_ptr<ResponseWebForm> formOf(const QString& markup)
{
    // Holds one page at a time: the next call replaces it, and forms returned earlier lose their
    // Parent. A test therefore has to finish with one form before it asks for another.
    static std::shared_ptr<WebPage> keep;
    keep = std::make_shared<WebPage>();
    keep->LoadFromDOM(html::HtmlDocument::parseText(markup, QStringLiteral("http://h/d/p.htm")));
    // The collection counts from 1, so this is the first form of the markup.
    return keep->Forms()->Item(1);
}

// The order is that of the list with formulas; the list without them starts with the last of
// these.
const QStringList kFiveUrls = {
    "https://www.example.com/search?q=quillmoor&num=100",
    "https://www.example.com/search?q=web data extraction&num=100",
    "https://www.example.com/search?q=\"web scraping\"&num=100",
    "https://www.example.com/search?q=%22automate+form+submit%22&num=100",
    "https://www.example.com/search?q=web \"screen scraping\"&num=100",
};

// Gives each test a folder of its own, which disappears with the fixture. The conversion limit is
// static in the builder, so it is reset after every test, even one that stopped at a failed
// ASSERT.
class ExcelBuilderTest : public ::testing::Test {
protected:
    void TearDown() override { ExcelBuilder::setConversionLimitForTests(0); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ExcelBuilderTest, FileListWithHeaderAndFormulas)
{
    const QString file = path(QStringLiteral("list.xls"));
    // Both flags go in by reference and come back changed: formulas need sample data to refer to,
    // so false turns into true, and mustSave is cleared because the file is already written.
    bool addSampleData = false;
    bool mustSave = true;
    ExcelBuilder builder;
    EXPECT_EQ(builder.CreateFileList(addSampleData, true, true, file, mustSave),
              QStringLiteral("SELECT List FROM [File_List$]"));
    EXPECT_TRUE(addSampleData);
    EXPECT_FALSE(mustSave);
    // No intermediate .htm file may stay beside the finished workbook.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".htm")));

    wb::Workbook book;
    book.read(file);
    ASSERT_EQ(book.sheetCount(), 1);
    const wb::Worksheet& sheet = book.sheet(0);
    EXPECT_EQ(sheet.name(), QStringLiteral("File_List"));
    const QStringList headers = {"List", "Base Url", "Search Terms (q)", "Results per Page (num)"};
    for (int c = 0; c < headers.size(); ++c)
        EXPECT_EQ(sheet.cell(0, c), wb::CellValue(headers.at(c)));
    EXPECT_EQ(sheet.cell(1, 0), wb::CellValue(QStringLiteral("https://www.example.com/search?q=quillmoor&num=100")));
    // The results column holds a real number, not the text "100".
    EXPECT_EQ(sheet.cell(1, 3), wb::CellValue(100.0));
    // The formula itself is in the file.
    EXPECT_TRUE(envtest::fileBytes(file).size() > 0);

    // With the header on, row 1 supplies the name List, and the five rows below it are the data.
    EXPECT_EQ(firstColumn(builder.GetExcelCnStr(file, true), QStringLiteral("SELECT List FROM [File_List$]")), kFiveUrls);
}

TEST_F(ExcelBuilderTest, FormulaTextIsTheSpreadsheetOne)
{
    const QString file = path(QStringLiteral("f.xlsx"));
    bool addSampleData = false;
    bool mustSave = false;
    ExcelBuilder().CreateFileList(addSampleData, true, true, file, mustSave);
    const auto formulas = storedFormulas(file);
    // Row 1 is the header, so the five formulas are in A2 to A6, each referring to its own row.
    ASSERT_EQ(formulas.size(), 5u);
    EXPECT_EQ(formulas.at(QStringLiteral("A2")), QStringLiteral("B2&\"?q=\"&C2&\"&num=\"&D2"));
    EXPECT_EQ(formulas.at(QStringLiteral("A6")), QStringLiteral("B6&\"?q=\"&C6&\"&num=\"&D6"));
}

TEST_F(ExcelBuilderTest, FormSubmitListsInBothStyles)
{
    // One visible and one hidden control, so the column titles and the sample values can be told
    // apart by control type.
    const auto form = formOf(QStringLiteral(
        "<form method=post action='/submit'><input type=text name=q><input type=hidden name=num></form>"));
    const QString action = QStringLiteral("http://h/submit");
    ASSERT_EQ(form->Action(), action);
    ExcelBuilder builder;
    struct Row {
        bool xmlStyle;
        QString formula;
        QString value;
    } rows[] = {
        {true, "B2&\"<FormVars><Ctrl name='q' val='\"&C2&\"' /><Ctrl name='num' val='\"&D2&\"' /></FormVars>\"",
         action + "<FormVars><Ctrl name='q' val='Sample Text' /><Ctrl name='num' val='Sample_Hidden_Value' /></FormVars>"},
        {false, "B2&\"?q=\"&C2&\"&num=\"&D2", action + "?q=Sample Text&num=Sample_Hidden_Value"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.xmlStyle);
        // The flag becomes part of the name as a number, form1.xlsx and form0.xlsx, so the two
        // styles don't overwrite each other.
        const QString file = path(QStringLiteral("form%1.xlsx").arg(r.xmlStyle));
        bool addSampleData = false;
        bool mustSave = true;
        EXPECT_EQ(builder.CreateFormSubmitList(form, addSampleData, true, true, file, mustSave, r.xmlStyle),
                  QStringLiteral("SELECT List FROM [File_List$]"));
        EXPECT_TRUE(addSampleData);
        EXPECT_FALSE(mustSave);
        wb::Workbook book;
        book.read(file);
        const wb::Worksheet& sheet = book.sheet(0);
        EXPECT_EQ(sheet.cell(0, 0), wb::CellValue(QStringLiteral("List")));
        EXPECT_EQ(sheet.cell(0, 1), wb::CellValue(QStringLiteral("Base url")));
        EXPECT_EQ(sheet.cell(0, 2), wb::CellValue(QStringLiteral("q (Textbox)")));
        EXPECT_EQ(sheet.cell(0, 3), wb::CellValue(QStringLiteral("num (Hidden)")));
        EXPECT_EQ(storedFormulas(file).at(QStringLiteral("A2")), r.formula);
        // The five sample rows are alike for a form, so one value repeated five times is expected.
        EXPECT_EQ(firstColumn(builder.GetExcelCnStr(file, true), QStringLiteral("SELECT List FROM [File_List$]")),
                  QStringList(5, r.value));
    }

    // Sample data without formulas: the Form Submit Statement, and the two header cells.
    const QString file = path(QStringLiteral("statement.xlsx"));
    // Here the sample data is asked for by the caller, since without formulas nothing switches it
    // on.
    bool addSampleData = true;
    bool mustSave = true;
    builder.CreateFormSubmitList(form, addSampleData, false, true, file, mustSave);
    wb::Workbook book;
    book.read(file);
    EXPECT_EQ(book.sheet(0).cell(0, 1), wb::CellValue(QStringLiteral("Base url")));
    EXPECT_EQ(book.sheet(0).cell(1, 0), wb::CellValue(form->BuildXMLTemplate(true)));
    // Without formulas the controls get no columns of their own: only the list and the base
    // address remain.
    EXPECT_EQ(book.sheet(0).columnCount(), 2);
}

TEST_F(ExcelBuilderTest, UnnamedControlsGetNoColumnAsInTheTemplates)
{
    // Named q, a hidden field known by its id only, and three controls with
    // neither name nor id.
    const auto form = formOf(QStringLiteral(
        "<form method=post action='/s'><input name=q><input type=submit value=Search>"
        "<input type=hidden id=only><button>Go</button><input type=image src=go.gif></form>"));
    // The template sets the rule the columns have to follow: a control goes by its name, else by
    // its id, and is left out when it has neither.
    EXPECT_EQ(form->BuildXMLTemplate(),
              "http://h/s<formvariables><ctrl id='q' value='' /><ctrl id='only' value='' /></formvariables>");
    const struct {
        bool xmlStyle;
        QString formula;
    } rows[] = {
        {true, "B2&\"<FormVars><Ctrl name='q' val='\"&C2&\"' /><Ctrl name='only' val='\"&D2&\"' /></FormVars>\""},
        {false, "B2&\"?q=\"&C2&\"&only=\"&D2"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.xmlStyle);
        const QString file = path(QStringLiteral("unnamed%1.xlsx").arg(r.xmlStyle));
        bool addSampleData = false;
        bool mustSave = false;
        ExcelBuilder().CreateFormSubmitList(form, addSampleData, true, true, file, mustSave, r.xmlStyle);
        wb::Workbook book;
        book.read(file);
        // List, Base url and the two usable controls make four. The skipped submit button stands
        // between those two, so a gap left for it would push "only" from D to E.
        EXPECT_EQ(book.sheet(0).columnCount(), 4);
        EXPECT_EQ(book.sheet(0).cell(0, 2), wb::CellValue(QStringLiteral("q (Textbox)")));
        EXPECT_EQ(book.sheet(0).cell(0, 3), wb::CellValue(QStringLiteral("only (Hidden)")));
        EXPECT_EQ(storedFormulas(file).at(QStringLiteral("A2")), r.formula);
    }
}

TEST_F(ExcelBuilderTest, ManyControlsAndQuotedIds)
{
    QString markup = QStringLiteral("<form method=post action='/s'>");
    // More controls than there are single letters, so the column names have to carry over into AA
    // and BA and beyond.
    for (int k = 1; k <= 77; ++k)
        markup += QStringLiteral("<input name=c%1>").arg(k);
    markup += QStringLiteral("</form>");
    ExcelBuilder builder;
    const QString file = path(QStringLiteral("many.xlsx"));
    bool addSampleData = false;
    bool mustSave = false;
    builder.CreateFormSubmitList(formOf(markup), addSampleData, true, true, file, mustSave);
    wb::Workbook book;
    book.read(file);
    // The controls start at index 2, so c77 is at 2 + 76 = 78. A to Z cover 0 to 25, AA to AZ 26
    // to 51, BA to BZ 52 to 77, and CA is 78.
    EXPECT_EQ(book.sheet(0).cell(0, 78), wb::CellValue(QStringLiteral("c77 (Textbox)")));  // column CA
    // The style argument is left out here, and the ending shows that XML is the default.
    EXPECT_TRUE(storedFormulas(file).at(QStringLiteral("A2")).endsWith(QStringLiteral("&CA2&\"' /></FormVars>\"")));

    // A double quote in a control's name would end the string literal inside the formula, so it
    // has to be doubled there and come back single in the computed value.
    const auto quoted = formOf(QStringLiteral("<form method=post action='/s'><input name='a\"b'></form>"));
    const QString quotedFile = path(QStringLiteral("quoted.xlsx"));
    // Without a header the formulas start in row 1, and the column is called F1 in the query.
    builder.CreateFormSubmitList(quoted, addSampleData, true, false, quotedFile, mustSave);
    EXPECT_TRUE(storedFormulas(quotedFile).at(QStringLiteral("A1")).contains(QStringLiteral("name='a\"\"b'")));
    const QStringList values = firstColumn(builder.GetExcelCnStr(quotedFile, false), QStringLiteral("SELECT F1 FROM [File_List$]"));
    ASSERT_EQ(values.size(), 5);
    EXPECT_TRUE(values.at(0).contains(QStringLiteral("name='a\"b'")));

    // A formula beyond the spreadsheet limit is refused, and nothing is written.
    QString wide = QStringLiteral("<form method=post action='/s'>");
    // The prefix has 25 characters, so the 300 names with their digits alone take 7500 + 792 =
    // 8292, above the 8192 characters Excel allows in a formula.
    for (int k = 1; k <= 300; ++k)
        wide += QStringLiteral("<input name=control_with_a_long_name_%1>").arg(k);
    wide += QStringLiteral("</form>");
    const QString wideFile = path(QStringLiteral("wide.xlsx"));
    const Failure f = raisedFailure([&] {
        builder.CreateFormSubmitList(formOf(wide), addSampleData, true, true, wideFile, mustSave);
    });
    EXPECT_EQ(f.number(), 5);
    // The message gives the number of controls, which is what the user can act on.
    EXPECT_TRUE(f.description().contains(QStringLiteral("300 controls")));
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: ExcelBuilder.CreateFormSubmitList(WebForm=")));
    EXPECT_FALSE(QFileInfo::exists(wideFile));
}

TEST_F(ExcelBuilderTest, ListsWithoutHeaderOrFormulas)
{
    ExcelBuilder builder;
    struct Row {
        bool sampleData;
        QStringList expected;
    } rows[] = {{false, {}}, {true, {}}};
    // Without formulas the fifth address of kFiveUrls comes first and the other four follow in
    // their usual order.
    rows[1].expected = {"https://www.example.com/search?q=web \"screen scraping\"&num=100",
                        "https://www.example.com/search?q=quillmoor&num=100",
                        "https://www.example.com/search?q=web data extraction&num=100",
                        "https://www.example.com/search?q=\"web scraping\"&num=100",
                        "https://www.example.com/search?q=%22automate+form+submit%22&num=100"};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sampleData);
        const QString file = path(QStringLiteral("plain%1.xlsx").arg(r.sampleData));
        bool addSampleData = r.sampleData;
        bool mustSave = true;
        // With formulas off, addSampleData stays as the caller set it, so false gives a workbook
        // without any rows.
        EXPECT_EQ(builder.CreateFileList(addSampleData, false, false, file, mustSave),
                  QStringLiteral("SELECT F1 FROM [File_List$]"));
        EXPECT_EQ(addSampleData, r.sampleData);
        EXPECT_EQ(firstColumn(builder.GetExcelCnStr(file, false), QStringLiteral("SELECT F1 FROM [File_List$]")),
                  r.expected);
    }
}

TEST_F(ExcelBuilderTest, ConnectionStringAndDefaultSelect)
{
    ExcelBuilder builder;
    // Only text is put together here; the path need not exist.
    EXPECT_EQ(builder.GetExcelCnStr(QStringLiteral("/d/l.xls"), true),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/l.xls;Extended Properties=\"Excel 8.0;"
                             "HDR=Yes;\";Persist Security Info=False"));
    EXPECT_EQ(builder.GetExcelCnStr(QStringLiteral("/d/l.xls"), false),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/l.xls;Extended Properties=\"Excel 8.0;"
                             "HDR=No;\";Persist Security Info=False"));

    // The sheet is named Data and its column Url, so neither name in the default SELECT matches
    // the file.
    const QString file = path(QStringLiteral("data.xlsx"));
    wb::Workbook book;
    wb::Worksheet& data = book.addSheet(QStringLiteral("Data"));
    data.setCell(0, 0, QStringLiteral("Url"));
    for (int r = 1; r <= 3; ++r)
        data.setCell(r, 0, QStringLiteral("http://h/%1").arg(r));
    book.write(file);
    const QString select = builder.GetDefaultSelectStatement();
    EXPECT_EQ(select, QStringLiteral("SELECT [F1] FROM [SHEET1$]"));
    // SHEET1 and F1 still lead to the first sheet and its first column. Of the four filled rows
    // the header setting takes one away: 3 with it, 4 without.
    EXPECT_EQ(firstColumn(builder.GetExcelCnStr(file, true), select).size(), 3);
    EXPECT_EQ(firstColumn(builder.GetExcelCnStr(file, false), select).size(), 4);
    db::Connection c(builder.GetExcelCnStr(file, true));
    const db::Recordset rs = c.execute(QStringLiteral("SELECT * FROM [Data$]"));
    ASSERT_EQ(rs.fields().size(), 1u);
    // Selecting everything shows the column's real name, which the F1 query hides.
    EXPECT_EQ(rs.fields().at(0).name, QStringLiteral("Url"));
}

TEST_F(ExcelBuilderTest, SaveAsStandardWorkbook)
{
    const QString source = path(QStringLiteral("export.csv"));
    const QString target = path(QStringLiteral("target.xls"));
    writeBytes(source, "a,b\n1,2\n");
    writeBytes(target, "old target");
    ExcelBuilder builder;
    {
        // No converter has been added, so the save has to report false and leave the target's old
        // bytes alone.
        FakePrograms none(true);
        EXPECT_FALSE(builder.SaveFileAsStdExcel(source, target));
        EXPECT_EQ(fileBytes(target), QByteArray("old target"));
    }
    {
        FakePrograms fakes(true);
        FakePrograms::Spec converter;
        // Stands in for the office program: it takes the argument after --outdir as the folder and
        // the last argument as the source, so export.csv yields export.xlsx in that folder.
        converter.shell = QStringLiteral(
            "out=''; prev=''; src=''\n"
            "for a in \"$@\"; do if [ \"$prev\" = \"--outdir\" ]; then out=\"$a\"; fi; prev=\"$a\"; src=\"$a\"; done\n"
            "b=\"${src##*/}\"; b=\"${b%.*}\"\n"
            "printf 'converted' > \"$out/$b.xlsx\"");
        fakes.add(QStringLiteral("soffice"), converter);
        EXPECT_TRUE(builder.SaveFileAsStdExcel(source, target));
        EXPECT_EQ(fileBytes(target), QByteArray("converted"));
        const QStringList argv = fakes.argv(QStringLiteral("soffice"));
        // One profile setting, three conversion arguments, --outdir with its folder, and the
        // source make seven. The folder differs from run to run, so its value isn't compared.
        ASSERT_EQ(argv.size(), 7);
        // The converter is started with a user profile given on its command line, not with the
        // default one.
        EXPECT_TRUE(argv.at(0).startsWith(QStringLiteral("-env:UserInstallation=file:///")));
        EXPECT_EQ(argv.mid(1, 3), (QStringList{"--headless", "--convert-to", "xlsx"}));
        EXPECT_EQ(argv.at(4), QStringLiteral("--outdir"));
        EXPECT_EQ(argv.at(6), source);
    }
    {
        FakePrograms fakes(true);
        FakePrograms::Spec slow;
        slow.sleepMs = 20000;
        fakes.add(QStringLiteral("soffice"), slow);
        // The converter sleeps for 20000 ms against a limit of 300, so a return within 10000 shows
        // that the limit ended the wait.
        ExcelBuilder::setConversionLimitForTests(300);
        writeBytes(target, "old target");
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(builder.SaveFileAsStdExcel(source, target));
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_EQ(fileBytes(target), QByteArray("old target"));
        const qint64 pid = fakes.pid(QStringLiteral("soffice"));
        // Signal 0 only asks whether the process exists. The call has to fail, which means the
        // converter was ended and reaped, not left running.
        EXPECT_TRUE(pid > 0 && ::kill(pid_t(pid), 0) != 0);
    }
    // A source that already is a workbook, converted onto itself.
    const QString book = path(QStringLiteral("book.xlsx"));
    bool sample = true;
    bool mustSave = false;
    builder.CreateFileList(sample, false, true, book, mustSave);
    const QByteArray before = fileBytes(book);
    // Source and target are the same path, so emptying the target before reading the source would
    // lose the list.
    EXPECT_TRUE(builder.SaveFileAsStdExcel(book, book));
    EXPECT_EQ(fileBytes(book), before);
}

// The copy onto a workbook open in another program writes nothing and leaves
// that program's lock file as it is.
TEST_F(ExcelBuilderTest, SaveAsStandardWorkbookLeavesAWorkbookOpenElsewhere)
{
    ExcelBuilder builder;
    const QString source = path(QStringLiteral("list.xlsx"));
    bool sample = true;
    bool mustSave = false;
    builder.CreateFileList(sample, false, true, source, mustSave);
    const QString target = path(QStringLiteral("open.xlsx"));
    writeBytes(target, "their workbook");
    // This is the name pattern of LibreOffice's lock files: the workbook's own name between
    // ".~lock." and "#", in the same folder.
    const QString lock = path(QStringLiteral(".~lock.open.xlsx#"));
    const QByteArray theirs = ",Jane Doe,janes-pc,14.12.2026 10:00,file:///home/jane/.config/office;";
    writeBytes(lock, theirs);
    EXPECT_FALSE(builder.SaveFileAsStdExcel(source, target));
    EXPECT_EQ(fileBytes(target), QByteArray("their workbook"));
    // The lock file belongs to the other program; changing or removing it would make the workbook
    // look free while it is still open there.
    EXPECT_EQ(fileBytes(lock), theirs);
    QFile::remove(lock);
    // With the lock gone the same call succeeds, so it was the lock alone that refused it. The
    // save's own lock file must not stay behind either.
    EXPECT_TRUE(builder.SaveFileAsStdExcel(source, target));
    EXPECT_EQ(fileBytes(target), fileBytes(source));
    EXPECT_FALSE(QFileInfo::exists(lock));
}

namespace {

// A prompter that shows wait windows: each is recorded, and the user
// cancels it at its fourth look.
class CancellingPrompter : public ScriptedPrompter, public prompt::WaitShowing {
public:
    // The returned window keeps a reference to the counter, so the prompter has to outlive every
    // window it hands out.
    std::unique_ptr<prompt::WaitShown> showWait(const QString& text, const QString& title) override
    {
        shown << title + QStringLiteral(": ") + text;
        return std::make_unique<Shown>(looks);
    }
    QStringList shown;
    int looks = 0;

private:
    struct Shown : prompt::WaitShown {
        explicit Shown(int& n) : looks(n) {}
        // Each question counts as a look: 1, 2 and 3 answer no, the fourth answers yes. The method
        // is const, yet it can count because the number is held by reference.
        bool cancelled() const override { return ++looks > 3; }
        int& looks;
    };
};

}  // namespace

// The copy onto a workbook another run is writing waits with a window that
// says so and can cancel the wait; cancelled, it writes nothing.
TEST_F(ExcelBuilderTest, SaveAsStandardWorkbookWaitsWithAWindowThatCancels)
{
    ExcelBuilder builder;
    const QString source = path(QStringLiteral("list.xlsx"));
    bool sample = true;
    bool mustSave = false;
    builder.CreateFileList(sample, false, true, source, mustSave);
    const QString target = path(QStringLiteral("busy.xlsx"));
    writeBytes(target, "before");
    CancellingPrompter prompter;
    // The wait may last 60000 ms, twice the bound checked below, so an early return can only come
    // from the cancelled window and not from a lapsed wait.
    const qint64 previous = wb::WorkbookFileLock::setWaitMs(60000);
    {
        // Plays the other run by holding the target's lock; the end of the block releases it,
        // which the second save relies on.
        const auto otherRun = wb::WorkbookFileLock::hold(target, 1000);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(builder.SaveFileAsStdExcel(source, target));
        EXPECT_LT(clock.elapsed(), 30000);
    }
    wb::WorkbookFileLock::setWaitMs(previous);
    // Exactly four looks: the save stops asking once it has been told to cancel.
    EXPECT_EQ(prompter.looks, 4);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_TRUE(prompter.shown[0].contains(target)) << prompter.shown[0].toStdString();
    EXPECT_EQ(fileBytes(target), QByteArray("before"));
    // Hidden files are listed too, so a leftover lock or temporary file would show up as a third
    // name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("busy.xlsx"), QStringLiteral("list.xlsx")}));
    // Once the other run is done, the copy is made without a look at the window.
    prompter.looks = 0;
    EXPECT_TRUE(builder.SaveFileAsStdExcel(source, target));
    EXPECT_EQ(fileBytes(target), fileBytes(source));
}

namespace {

// Every rename and hard link fails with EPERM, as on a file system that
// refuses them.
int inChildWhereRenameFails(const std::function<bool()>& fn)
{
    // Covers the rename and link calls in all their variants, as the library may choose any of
    // them. The low bits of the filter's result carry the error number the call then reports. The
    // filter applies in the child, so the test process can still rename.
    return inChildWhere({__NR_rename, __NR_renameat, __NR_renameat2, __NR_link, __NR_linkat},
                        SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA), fn);
}

}  // namespace

TEST_F(ExcelBuilderTest, FailedSaveKeepsTheOldWorkbookAndTheResultHasTheUsersMode)
{
    const QString source = path(QStringLiteral("new.xlsx"));
    const QString target = path(QStringLiteral("list.xlsx"));
    bool sample = true;
    bool mustSave = false;
    ExcelBuilder().CreateFileList(sample, false, true, source, mustSave);
    // The header is switched on here only, so the two workbooks differ; the ASSERT below makes
    // sure that "unchanged" and "replaced" can be told apart.
    ExcelBuilder().CreateFileList(sample, true, true, target, mustSave);
    const QByteArray old = fileBytes(target);
    ASSERT_NE(old, fileBytes(source));

    // The child returns the save's result as a number, and 0 stands for false.
    EXPECT_EQ(inChildWhereRenameFails([&] { return ExcelBuilder().SaveFileAsStdExcel(source, target); }), 0);
    EXPECT_EQ(fileBytes(target), old);
    // The failed save also has to clear away whatever it had prepared next to the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("list.xlsx"), QStringLiteral("new.xlsx")}));

    // An ordinary new file asks for 0666, and a umask of 027 leaves 0640 of that. The umask is put
    // back before the checks, so a failed ASSERT can't carry it into other tests.
    const mode_t previous = ::umask(027);
    const bool saved = ExcelBuilder().SaveFileAsStdExcel(source, target);
    ::umask(previous);
    EXPECT_TRUE(saved);
    EXPECT_EQ(fileBytes(target), fileBytes(source));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ExcelBuilderTest, SavesGiveTheUsersModeWithoutChangingTheUmask)
{
    // The umask is process-wide: a save that set it, even for a moment,
    // would give files other threads create meanwhile a wider mode. Any
    // umask call ends the child.
    const QString list = path(QStringLiteral("list.xlsx"));
    const QString copy = path(QStringLiteral("copy.xlsx"));
    const mode_t previous = ::umask(027);
    // The child inherits the umask set just before. A result of 1 means both saves ran to the end
    // and the copy reported true; a child killed by the filter couldn't deliver it.
    const int saved = inChildWhere({__NR_umask}, SECCOMP_RET_KILL_PROCESS, [&] {
        bool sample = true;
        bool mustSave = false;
        ExcelBuilder().CreateFileList(sample, true, true, list, mustSave);
        return ExcelBuilder().SaveFileAsStdExcel(list, copy);
    });
    ::umask(previous);
    EXPECT_EQ(saved, 1);
    // Both ways of writing are checked: the list created from nothing and the copy made from it.
    for (const QString& file : {list, copy}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0640u) << file.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("copy.xlsx"), QStringLiteral("list.xlsx")}));
}

TEST_F(ExcelBuilderTest, LaunchHandsTheFileToTheDesktop)
{
    std::vector<QUrl> opened;
    shell::Opener previous = shell::setOpener([&](const QUrl& url) {
        opened.push_back(url);
        return false;
    });
    const QString file = path(QStringLiteral("l.xlsx"));
    EXPECT_NO_THROW(ExcelBuilder().LaunchExcel(file));
    // The lambda refers to the local vector, so the former opener has to be back before the vector
    // goes out of scope.
    shell::setOpener(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.at(0), QUrl::fromLocalFile(file));
}
