#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <sys/stat.h>

#include "platform/runtime/KnownSecrets.h"
#include "platform/data/Connection.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/model/Attributes.h"
#include "shared/model/DPageDebugger.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "shared/rulesdb/Database.h"
#include "tests/support/FakeDoc.h"

using namespace model_test;

namespace {

// A stored datapage "Shop" with root datasets writing into one SQLite file:
// Books (rows "<tr>", field title between <b> and </b>) and Ads (rows
// "<div>", field x between <i> and </i>), tables made by CreateDB.
class DataPageExtract : public ModelDbTest {
protected:
    void SetUp() override
    {
        cnStr = QStringLiteral("Provider=SQLite;Data Source=") + db.dataRoot() + QStringLiteral("/out.sqlite");
        auto stored = savedPage();
        pageId = stored->Id();
        addDataset(stored, QStringLiteral("Books"), QStringLiteral("<tr>"), QStringLiteral("title"),
                   QStringLiteral("<b>"), QStringLiteral("</b>"));
        addDataset(stored, QStringLiteral("Ads"), QStringLiteral("<div>"), QStringLiteral("x"), QStringLiteral("<i>"),
                   QStringLiteral("</i>"));
    }
    void addDataset(const std::shared_ptr<DataPage>& on, const QString& name, const QString& init,
                    const QString& column, const QString& start, const QString& end)
    {
        auto entity = savedEntity(on, name, init);
        entity->setDBConnStr(cnStr);
        entity->Save();
        savedField(entity, column, 1, start, end);
    }
    std::shared_ptr<DataPage> page()
    {
        auto loaded = DataPage::create();
        loaded->Load(pageId);
        loaded->CreateDB(false);
        return loaded;
    }
    qint32 rowCount(const QString& table)
    {
        db::Connection conn(cnStr);
        return conn.execute(QStringLiteral("SELECT * FROM \"%1\"").arg(table)).recordCount();
    }
    // The events of a run, in order: B(egin), S(tatus), P(rogress), C(omplete).
    QString recordEvents(DataPage& p)
    {
        QObject::connect(&p, &DataPage::OnExtractionBegin, [this] { events += u'B'; });
        QObject::connect(&p, &DataPage::OnStatusChange, [this](const QString& text, bool&) {
            events += u'S';
            status = text;
        });
        QObject::connect(&p, &DataPage::OnProgressChange, [this](qint32 amount, qint32 max) {
            events += u'P';
            EXPECT_EQ(amount, 1);
            progressMax = max;
        });
        QObject::connect(&p, &DataPage::OnExtractionComplete, [this] { events += u'C'; });
        return events;
    }

    QString cnStr;
    QString pageId;
    QString events;
    QString status;
    qint32 progressMax = -1;
};

TEST_F(DataPageExtract, TextWithoutRowsRaisesBeginStatusComplete)
{
    for (const QString& original : {QString(), QStringLiteral("no rows here")}) {
        events.clear();
        auto p = page();
        recordEvents(*p);
        QString text = original;
        p->Extract(text, false);
        EXPECT_EQ(events, QStringLiteral("BSC"));
        EXPECT_EQ(text, original);
    }
}

TEST_F(DataPageExtract, CancelInStatusStopsEverything)
{
    auto p = page();
    auto doc = std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/list/p1.html")});
    p->setDoc(doc);
    recordEvents(*p);
    QObject::connect(p.get(), &DataPage::OnStatusChange, [](const QString&, bool& cancel) { cancel = true; });
    QString text = QStringLiteral("<tr><b>1</b>");
    p->Extract(text, false);
    EXPECT_EQ(events, QStringLiteral("BS"));
    EXPECT_EQ(text, QStringLiteral("<tr><b>1</b>"));
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 0);
    EXPECT_EQ(doc->metadataMade(), 0);
}

// A stop asked for while a run lets events through ends it before its next
// write: the rows of the document go (its transaction is rolled back), no
// completion is signalled, and the next run starts afresh. A stop asked for
// outside a run changes nothing.
TEST_F(DataPageExtract, StopDuringARunDropsTheDocumentsRowsAndTheNextRunWrites)
{
    auto p = page();
    p->Stop();  // no run: nothing to stop
    QString first = QStringLiteral("<tr><b>0</b>");
    p->Extract(first, false);
    ASSERT_EQ(rowCount(QStringLiteral("Books")), 1);

    for (const int stopAt : {1, 2, 3}) {
        SCOPED_TRACE(stopAt);
        events.clear();
        recordEvents(*p);
        int rows = 0;
        const auto stopper = QObject::connect(p.get(), &DataPage::OnProgressChange, [&](qint32, qint32) {
            EXPECT_TRUE(p->IsExtracting());
            if (++rows == stopAt)
                p->Stop();
        });
        QString text = QStringLiteral("<tr><b>1</b><div><i>a</i><tr><b>2</b>");
        p->Extract(text, false);
        QObject::disconnect(stopper);
        EXPECT_EQ(events, QStringLiteral("BS") + QString(stopAt, u'P'));
        EXPECT_FALSE(p->IsExtracting());
        EXPECT_EQ(rowCount(QStringLiteral("Books")), 1);
        EXPECT_EQ(rowCount(QStringLiteral("Ads")), 0);
        QObject::disconnect(p.get(), nullptr, nullptr, nullptr);
    }
    QString again = QStringLiteral("<tr><b>3</b><div><i>c</i>");
    p->Extract(again, false);
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 2);
    EXPECT_EQ(rowCount(QStringLiteral("Ads")), 1);
}

TEST_F(DataPageExtract, StatusNamesDocumentOrDisplayName)
{
    auto p = page();
    recordEvents(*p);
    QString text;
    p->Extract(text, false);
    EXPECT_EQ(status, QStringLiteral("Extracting Shop"));
    p->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/list/p1.html")}));
    p->Extract(text, false);
    EXPECT_EQ(status, QStringLiteral("Extracting http://shop.test/list/p1.html"));
}

TEST_F(DataPageExtract, RowsGoToTheDatasetWhoseStringComesFirst)
{
    auto p = page();
    recordEvents(*p);
    QString text = QStringLiteral("<TR><b>1</b><div><i>a</i><tr><b>2</b><div><i>b</i><tr><b>3</b>tail");
    p->Extract(text, false);
    EXPECT_EQ(events, QStringLiteral("BSPPPPPC"));
    EXPECT_EQ(progressMax, 5);
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 3);
    EXPECT_EQ(rowCount(QStringLiteral("Ads")), 2);
    EXPECT_EQ(text, QStringLiteral("</b>tail"));
    EXPECT_EQ(p->RunErrorCount(), 0);
}

TEST_F(DataPageExtract, TieGoesToEarlierMember)
{
    auto stored = DataPage::create();
    stored->Load(pageId);
    addDataset(stored, QStringLiteral("Again"), QStringLiteral("<tr>"), QStringLiteral("title"), QStringLiteral("<b>"),
               QStringLiteral("</b>"));
    auto p = page();
    ASSERT_EQ(p->RootEntities()->Item(Variant(qint32(1)))->EntityName(), QStringLiteral("Books"));
    QString text = QStringLiteral("<tr><b>1</b><tr><b>2</b>");
    p->Extract(text, false);
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 2);
    EXPECT_EQ(rowCount(QStringLiteral("Again")), 0);
}

TEST_F(DataPageExtract, PassFindingNoFieldRemovesOneCharacterAndIsSaid)
{
    auto p = page();
    recordEvents(*p);
    QString text = QStringLiteral("<tr>no tags");
    p->Extract(text, false);
    EXPECT_EQ(text, QStringLiteral("tr>no tags"));
    EXPECT_EQ(events, QStringLiteral("BSPSC"));
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 0);
    EXPECT_EQ(status, QStringLiteral("Extraction complete. 1 row of Books was not written: none of its fields was found."));
    EXPECT_EQ(p->RunFindings(), QStringLiteral("1 row of Books was not written: none of its fields was found."));
}

// Every pass ends past the row start it found: a page of n row starts takes
// n passes (one EntityInit each) whatever its rows hold. The shapes are those
// that held a pass in place: rows where no field is found, each after text
// the pass before left (a found start tag whose end tag is missing, then
// text), and rows whose field is found between empty ones.
TEST_F(DataPageExtract, EveryPassEndsPastItsRowStart)
{
    const struct {
        const char* name;
        const char* row;
        qint32 written;  // per row
    } shapes[] = {
        {"no field", "<tr>x", 0},
        {"a start tag without its end", "<tr><b>x", 0},
        {"a field, then none", "<tr><b>1</b>y<tr>z", 1},
    };
    for (const auto& shape : shapes) {
        for (const int n : {50, 200}) {
            SCOPED_TRACE(std::string(shape.name) + " x" + std::to_string(n));
            auto p = page();
            db::Connection(cnStr).executeNonQuery(QStringLiteral("DELETE FROM Books"));
            qint32 passes = 0;
            QObject::connect(p.get(), &DataPage::OnParserAction,
                             [&](const QString&, const QString&, TokenTypeEnum t, qint32, const QString&,
                                 const TextSlice&, const QString&) { passes += t == EntityInit; });
            const QString row = QString::fromUtf8(shape.row);
            QString text = row.repeated(n);
            p->Extract(text, false);
            EXPECT_EQ(passes, qint32(row.count(QStringLiteral("<tr>"))) * n);
            EXPECT_EQ(rowCount(QStringLiteral("Books")), shape.written * n);
        }
    }
}

// A field whose end tag is missing in a row is stored empty there, and the
// run names the rows by their number among the dataset's rows.
TEST_F(DataPageExtract, RowsWithoutAFieldsEndTagAreCountedPerField)
{
    auto stored = DataPage::create();
    stored->Load(pageId);
    std::shared_ptr<Entity> books;
    for (const auto& e : *stored->Entities())
        if (e->EntityName() == QLatin1String("Books"))
            books = e;
    ASSERT_TRUE(books);
    savedField(books, QStringLiteral("price"), 2, QStringLiteral("<i>"), QStringLiteral("</i>"));
    auto p = page();
    QString text = QStringLiteral("<tr><b>A</b><i>1</i><tr><b>B</b><i>2<tr><b>C</b><i>3</i><tr><b>D</b><i>4");
    p->Extract(text, false);
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 4);
    EXPECT_EQ(p->RunFindings(), QStringLiteral("Column price of Books is empty in 2 rows: its end tag </i> was not "
                                               "found (rows 2, 4)."));
}

// Values cut to their columns are counted per dataset and column, with the
// size kept and why, in the run's findings and its end status.
TEST_F(DataPageExtract, ValuesCutAreCountedPerColumnWithTheSizeKeptAndWhy)
{
    auto stored = DataPage::create();
    stored->Load(pageId);
    for (const auto& e : *stored->Entities()) {
        const auto field = e->Attributes()->Item(Variant(qint32(1)));
        field->setColumnSize(e->EntityName() == QLatin1String("Books") ? 5 : 3);
        field->Save();
    }
    auto p = page();
    recordEvents(*p);
    QString text = QStringLiteral("<tr><b>abcdefgh</b><div><i>long</i><tr><b>xy</b><tr><b>0123456789</b>");
    p->Extract(text, false);
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 3);
    const QString said = QStringLiteral(
        "2 values of column title of Books were cut to 5 characters: the dataset's field is 5 characters long. "
        "1 value of column x of Ads was cut to 3 characters: the dataset's field is 3 characters long.");
    EXPECT_EQ(p->RunFindings(), said);
    EXPECT_EQ(status, QStringLiteral("Extraction complete. ") + said);
}

TEST_F(DataPageExtract, DocumentGetsTimesAndFreshStatistics)
{
    auto p = page();
    auto doc = std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/list/p1.html")});
    p->setDoc(doc);
    bool startSetBeforeCounts = false;
    QObject::connect(p.get(), &DataPage::OnProgressChange, [&](qint32, qint32) {
        startSetBeforeCounts = doc->Metadata()->ExtractionStart().msecs() != 0;
    });
    bool completeBeforeEvent = false;
    QObject::connect(p.get(), &DataPage::OnExtractionComplete,
                     [&] { completeBeforeEvent = doc->Metadata()->ExtractionComplete().msecs() != 0; });
    QString text = QStringLiteral("<tr><b>1</b><tr><b>2</b><div><i>a</i>");
    p->Extract(text, false);
    EXPECT_TRUE(startSetBeforeCounts);
    EXPECT_TRUE(completeBeforeEvent);
    const auto stats = doc->Metadata()->MetaEntities();
    ASSERT_EQ(stats->Count(), 2);
    const auto books = p->RootEntities()->Item(Variant(qint32(1)));
    EXPECT_EQ(stats->Item(Variant(books->Id()))->OccurCount(), 2);
    EXPECT_EQ(stats->Item(Variant(books->Id()))->ExtractCount(), 2);

    QString again = QStringLiteral("<tr><b>1</b>");
    EXPECT_EQ(raisedFailure([&] { p->Extract(again, false); }).number(), 457);
}

TEST_F(DataPageExtract, FirstRowFailureIsRaisedWithoutComplete)
{
    auto p = page();
    recordEvents(*p);
    {
        db::Connection conn(cnStr);
        conn.executeNonQuery(QStringLiteral("DROP TABLE Books"));
    }
    DPageDebugger recorder;
    recorder.setDataPage(p);
    recorder.RecordExtraction();
    QString text = QStringLiteral("<tr><b>1</b>");
    EXPECT_ANY_THROW(p->Extract(text, false));
    EXPECT_EQ(events, QStringLiteral("BS"));
    EXPECT_TRUE(recorder.IsRecording());
    EXPECT_EQ(recorder.Position(), recorder.Count() + 1);
}

TEST_F(DataPageExtract, EmptyRowStartRaisesNineBeforeAnyRow)
{
    // A datapage saved without validation: Ads has lost its row start.
    db.exec(QStringLiteral("UPDATE entities SET init_string = '' WHERE entity_name = 'Ads'"));
    auto p = page();
    recordEvents(*p);
    const QString original = QStringLiteral("<tr><b>1</b> and some forty-nine characters in all.");
    QString text = original;
    const Failure f = raisedFailure([&] { p->Extract(text, false); });
    EXPECT_EQ(f.number(), 9);
    EXPECT_EQ(events, QStringLiteral("BS"));
    EXPECT_EQ(text, original);
    EXPECT_EQ(rowCount(QStringLiteral("Ads")), 0);
    // The count comes before every row, so Books beside it writes none in this run;
    // on its own it still extracts.
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 0);
    const auto books = p->RootEntities()->Item(Variant(qint32(1)));
    ASSERT_EQ(books->EntityName(), QStringLiteral("Books"));
    books->Extract(text, false);
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 1);
}

// The statuses a run raises are shown as they stand: the document's own
// password and a registered secret the store's refusal quotes are masked,
// the rest of each status kept.
TEST_F(DataPageExtract, TheStatusesOfARunMaskItsSecrets)
{
    KnownSecrets::global().add(QStringLiteral("Regd-Page-Secret-5"));
    auto p = page();
    p->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://bob:hunter22@shop.test/list/p1.html")}));
    QStringList said;
    QObject::connect(p.get(), &DataPage::OnStatusChange, [&](const QString& text, bool&) { said << text; });
    {
        db::Connection conn(cnStr);
        conn.executeNonQuery(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON Books BEGIN SELECT RAISE(ABORT, 'no Regd-Page-Secret-5 here'); END"));
    }
    QString text = QStringLiteral("<tr><b>1</b>");
    p->Extract(text, false);
    EXPECT_EQ(said, (QStringList{QStringLiteral("Extracting http://bob:****@shop.test/list/p1.html"),
                                 QStringLiteral("1 row was not stored. Extraction complete with 1 errors; the first: "
                                                "no **** here")}));
}

TEST_F(DataPageExtract, FailedRowWritesAreCountedAndRunCompletes)
{
    auto p = page();
    recordEvents(*p);
    {
        db::Connection conn(cnStr);
        conn.executeNonQuery(QStringLiteral(
            "CREATE TRIGGER only_one BEFORE INSERT ON Books WHEN (SELECT COUNT(*) FROM Books) >= 1 "
            "BEGIN SELECT RAISE(ABORT, 'no more'); END"));
    }
    QString text = QStringLiteral("<tr><b>1</b><tr><b>2</b><tr><b>3</b>");
    p->Extract(text, false);
    EXPECT_EQ(events.back(), u'C');
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 1);
    EXPECT_EQ(p->RunErrorCount(), 2);
    EXPECT_EQ(p->FirstRunError().number(), model::err::kRowWriteFailed);
    // The store's own reason, in the status and the trace.
    EXPECT_EQ(p->FirstRunError().description(), QStringLiteral("no more"));
    EXPECT_EQ(p->RowsNotStored(), 2);
    EXPECT_EQ(status, QStringLiteral("2 rows were not stored. Extraction complete with 2 errors; the first: no more"));
    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(trace.readAll());
    EXPECT_EQ(lines.count(QStringLiteral("was refused by the store: no more")), 2);
    EXPECT_FALSE(lines.contains(QStringLiteral("fairly generic")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Errors ignored during the extraction: 2")));
}

// What the sqlite3 command reads from the output file, one line per row.
QStringList sqliteClient(const QString& file, const QString& sql)
{
    QProcess client;
    client.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!client.waitForFinished(30000) || client.exitCode() != 0) {
        ADD_FAILURE() << client.readAllStandardError().toStdString();
        return {};
    }
    QStringList lines = QString::fromUtf8(client.readAllStandardOutput()).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// A column an SQLite file types as a number or a date is never cut, even
// for a field with a size; a value the column's type does not take is kept
// as SQLite keeps it (text, by affinity), or, where the table's own rule
// refuses it, the row is refused and counted with SQLite's reason. Read
// back by the sqlite3 command with the storage class.
TEST_F(DataPageExtract, TypedSqliteColumnsTakeValuesAsSqliteDoes)
{
    const struct {
        const char* declared;
        const char* value;
        const char* read;  // value|storage class; empty: no row
        qint32 errors;
    } cases[] = {
        {"INTEGER", "123456", "123456|integer", 0},
        {"INT", "9007199254740993", "9007199254740993|integer", 0},
        {"REAL", "3.14159265", "3.14159265|real", 0},
        {"DATE", "2024-01-15", "2024-01-15|text", 0},
        {"DATETIME", "2024-01-15 10:30:00", "2024-01-15 10:30:00|text", 0},
        {"INTEGER", "abc", "abc|text", 0},
        {"INTEGER", "2024-01-15", "2024-01-15|text", 0},
        {"INTEGER", "0x10", "0x10|text", 0},
        {"INTEGER CHECK (typeof(title) = 'integer')", "42", "42|integer", 0},
        {"INTEGER CHECK (typeof(title) = 'integer')", "2024-01-15", "", 1},
    };
    db.exec(QStringLiteral("UPDATE attributes SET column_size = 4 WHERE column_name = 'title'"));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.declared << " <- " << c.value);
        auto p = page();
        {
            db::Connection conn(cnStr);
            conn.executeNonQuery(QStringLiteral("DROP TABLE Books"));
            conn.executeNonQuery(QStringLiteral("CREATE TABLE Books (title %1)").arg(QLatin1String(c.declared)));
        }
        const auto books = p->RootEntities()->Item(Variant(qint32(1)));
        ASSERT_EQ(books->Attributes()->Item(Variant(qint32(1)))->ColumnSize(), 4);
        QFile::remove(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
        QString text = QStringLiteral("<tr><b>") + QLatin1String(c.value) + QStringLiteral("</b>");
        p->Extract(text, false);
        EXPECT_EQ(p->RunErrorCount(), c.errors);
        EXPECT_EQ(books->Metadata()->TotalErrorCount(), c.errors);
        const QStringList read = sqliteClient(db.dataRoot() + QStringLiteral("/out.sqlite"),
                                              QStringLiteral("SELECT title, typeof(title) FROM Books"));
        EXPECT_EQ(read, *c.read ? QStringList{QLatin1String(c.read)} : QStringList());
        if (c.errors > 0) {
            QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
            ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
            const QString lines = QString::fromUtf8(trace.readAll());
            EXPECT_TRUE(lines.contains(QStringLiteral("CHECK constraint failed")))
                << lines.toStdString();
        }
    }
}

// Every cut of a run is counted; the first hundred are traced, then the
// total, so a page of many long values costs a few lines.
TEST_F(DataPageExtract, CutsOfARunTraceAHundredLinesAndTheirTotal)
{
    db.exec(QStringLiteral("UPDATE attributes SET column_size = 3 WHERE column_name = 'title'"));
    auto p = page();  // the column is made VARCHAR(3)
    QFile::remove(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    QString text = QStringLiteral("<tr><b>abcdef</b>").repeated(150);
    p->Extract(text, false);
    EXPECT_EQ(p->RunErrorCount(), 0);
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 150);
    db::Connection conn(cnStr);
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT COUNT(*) FROM Books WHERE title = 'abc'")).value(0),
              Variant(qint32(150)));
    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(trace.readAll());
    EXPECT_EQ(lines.count(QStringLiteral("The value for the column title of dataset Books on page ")), 100);
    EXPECT_EQ(lines.count(QStringLiteral("has 6 characters; the column holds 3: it is cut to 3.")), 100);
    EXPECT_TRUE(lines.contains(QStringLiteral("Values cut to fit their columns during the extraction: 150")));
}

// The output file a run makes for the user is made as the user's umask makes
// a file, not narrowed like the program's own.
TEST_F(DataPageExtract, OutputFileTheRunMakesFollowsTheUmask)
{
    const mode_t old = ::umask(027);
    page();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(db.dataRoot() + QStringLiteral("/out.sqlite")).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 07777), 0640);
}

TEST_F(DataPageExtract, SwallowedErrorAfterFirstRowIsCounted)
{
    auto p = page();
    const auto books = p->RootEntities()->Item(Variant(qint32(1)));
    QObject::connect(p.get(), &DataPage::OnProgressChange, [&](qint32, qint32) { books->setDBConnStr(QString()); });
    QString text = QStringLiteral("<tr><b>1</b><tr><b>2</b>");
    p->Extract(text, false);
    EXPECT_EQ(p->RunErrorCount(), 1);
    EXPECT_EQ(p->FirstRunError().number(), model::err::kNoConnectionString);
}

TEST_F(DataPageExtract, SecondExtractFromListenerIsRefused)
{
    auto p = page();
    Failure inner;
    QObject::connect(p.get(), &DataPage::OnProgressChange, [&](qint32, qint32) {
        QString again = QStringLiteral("<tr>");
        inner = raisedFailure([&] { p->Extract(again, false); });
    });
    QString text = QStringLiteral("<tr><b>1</b>");
    p->Extract(text, false);
    EXPECT_EQ(inner.number(), model::err::kExtractionRunning);
    EXPECT_EQ(inner.source(), QStringLiteral("DataPage.Extract"));
    EXPECT_EQ(inner.description(), QStringLiteral("An extraction is already running for this datapage."));
}

TEST_F(DataPageExtract, ReleasingLastReferenceDuringRunIsSafe)
{
    auto p = page();
    std::weak_ptr<DataPage> weakPage = p;
    std::weak_ptr<Entity> weakBooks = p->RootEntities()->Item(Variant(qint32(1)));
    DataPage* raw = p.get();
    bool completed = false;
    QObject::connect(raw, &DataPage::OnProgressChange, [&](qint32, qint32) { p.reset(); });
    QObject::connect(raw, &DataPage::OnExtractionComplete, [&] { completed = true; });
    QString text = QStringLiteral("<tr><b>1</b><tr><b>2</b>");
    raw->Extract(text, false);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(weakPage.expired());
    EXPECT_TRUE(weakBooks.expired());
    EXPECT_EQ(rowCount(QStringLiteral("Books")), 2);
}

}  // namespace
