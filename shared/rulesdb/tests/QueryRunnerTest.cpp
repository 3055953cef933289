/*
 * Exercises three parts of the rules-database layer: running SQL text through CDisconnRS, copying
 * rows between recordsets with CRSAdder, and saving or removing rows with DaoUpsert. The first and
 * third groups work on the database held by a RulesDbFixture, while the adder tests need no
 * database and build their recordsets in memory. Results are mostly checked by reading the stored
 * data again by another path than the one that wrote it. For saves, the central question is
 * whether a row already exists, since the same argument can be kept back on update yet stored or
 * turned into Null on insert.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/data/Shape.h"
#include "platform/data/SqliteFile.h"
#include "shared/rulesdb/CDisconnRS.h"
#include "shared/rulesdb/CRSAdder.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

namespace {

// Pairs a database with a runner pointed at it. The members are built before SetUp runs, so the
// fixture's constructor has finished when the connection string is handed over.
class QueryRunner : public ::testing::Test {
protected:
    void SetUp() override { runner.setRulesDBConnStr(RulesDbFixture::rulesCnStr()); }

    // Counts rows through a handle of its own, outside the data layer's cache.
    int rawCount(const char* sql) const
    {
        sqlite3* raw = nullptr;
        // SQLITE_OPEN_READONLY without the create flag means that a wrong path is not silently
        // turned into a new, empty database.
        sqlite3_open_v2(db.catalogPath().toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // Stays -1 when the statement can't be prepared or gives no row, so such a failure can't
        // pass for a count of 0.
        int n = -1;
        if (sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int(stmt, 0);
        // The statement is finalized before its connection is closed; finalizing a null statement
        // does nothing, so a failed prepare needs no branch of its own.
        sqlite3_finalize(stmt);
        sqlite3_close_v2(raw);
        return n;
    }

    RulesDbFixture db;
    CDisconnRS runner;
};

// A target with one row already in it, so that an appended row can be told from a replaced one:
// adding two rows must give 3, adding none must leave 1.
db::Recordset destination()
{
    db::Recordset rs;
    rs.appendField(QStringLiteral("id"), db::FieldType::Integer);
    rs.appendField(QStringLiteral("name"), db::FieldType::VarChar, 50);
    rs.open();
    rs.addNew({QStringLiteral("id"), QStringLiteral("name")}, {Variant(qint32(0)), Variant(QStringLiteral("before"))});
    return rs;
}

// Builds rows with ids 1 to rows and names "row1", "row2" and so on. With rows = 0 the recordset
// still has both fields but no row.
db::Recordset source(int rows)
{
    std::vector<std::vector<Variant>> values;
    for (int i = 1; i <= rows; ++i)
        values.push_back({Variant(qint32(i)), Variant(QStringLiteral("row%1").arg(i))});
    return db::Recordset::fromRows({db::FieldInfo::make(QStringLiteral("id"), db::FieldType::Integer),
                                    db::FieldInfo::make(QStringLiteral("name"), db::FieldType::VarChar, 50)},
                                   std::move(values));
}

}  // namespace

TEST_F(QueryRunner, ReadOnlyResultIsDetachedAndReadable)
{
    db::Recordset rs = runner.RunQuery(QStringLiteral("SELECT name, val FROM settings ORDER BY name"));
    // Counted while rs is still alive and read afterwards, so the 0 shows that the result itself
    // holds no cached handle, not that its release dropped one.
    EXPECT_EQ(db::SqliteFile::cachedHandleCount(db.catalogPath()), 0);
    EXPECT_EQ(rs.recordCount(), 8);
    // No move comes before this read: the result starts on its first row, here the first name in
    // sort order.
    EXPECT_EQ(rs.value(QStringLiteral("name")).toString(), QStringLiteral("AffiliateID"));
    EXPECT_EQ(runner.RunQuery(QStringLiteral("SELECT name FROM settings")).cursorType(), db::CursorType::Static);
}

TEST_F(QueryRunner, EditableResultWritesBeforeItIsReleased)
{
    // The condition matches no row, which gives an empty result that still has the table's
    // columns. Passing false asks for an editable result instead of the read-only default.
    db::Recordset rs = runner.RunQuery(QStringLiteral("SELECT * FROM settings WHERE name = 'none'"), false);
    rs.addNew();
    rs.setValue(QStringLiteral("name"), Variant(QStringLiteral("Added")));
    rs.setValue(QStringLiteral("val"), Variant(QStringLiteral("1")));
    rs.update();
    // rs is still in scope here, so the separate handle sees the row only if update() has already
    // written it to the file.
    EXPECT_EQ(rawCount("SELECT COUNT(*) FROM settings WHERE name = 'Added'"), 1);
}

// A statement that yields no columns gives back a closed recordset rather than an open one without
// rows, so callers must test isOpen() before moving. The second check shows that the update itself
// was carried out.
TEST_F(QueryRunner, StatementWithoutRowsGivesAClosedRecordset)
{
    const db::Recordset rs = runner.RunQuery(QStringLiteral("UPDATE settings SET val = 'x' WHERE name = 'AffiliateID'"));
    EXPECT_FALSE(rs.isOpen());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT val FROM settings WHERE name = 'AffiliateID'")).toString(),
              QStringLiteral("x"));
}

// The failure keeps the driver's number while its description gains the call's label. ReadOnly
// appears as True although the call leaves it out, because the default is reported too.
TEST_F(QueryRunner, FailureCarriesTheLabelAndArguments)
{
    const Failure f = rulesdb_test::raisedFailure([&] { runner.RunQuery(QStringLiteral("SELECT * FROM nowhere")); });
    EXPECT_EQ(f.number(), db::err::kDriver);
    EXPECT_TRUE(f.description().contains(QStringLiteral("CDisconnRS.RunQuery(SQLStatement='SELECT * FROM nowhere', ReadOnly=True)")))
        << f.description().toStdString();
}

TEST(RecordsetAdder, AppendsRowsByFieldName)
{
    db::Recordset dest = destination();
    db::Recordset src = source(2);
    CRSAdder().ConcatListRS(src, dest);
    EXPECT_EQ(dest.recordCount(), 3);
    // Appending uses up the source: it is left behind its last row, and a caller who wants to read
    // it again has to move it back first.
    EXPECT_TRUE(src.eof());
    dest.moveLast();
    EXPECT_EQ(dest.value(QStringLiteral("name")).toString(), QStringLiteral("row2"));
}

TEST(RecordsetAdder, AddsNothingFromClosedEmptyOrFinishedSources)
{
    db::Recordset closed = source(2);
    closed.close();
    db::Recordset empty = source(0);
    db::Recordset finished = source(2);
    // Moves past the last row. The recordset still holds two rows, yet none may be added, which
    // shows that copying starts at the current position and does not rewind.
    finished.moveLast();
    finished.moveNext();
    // Pointers keep the loop working on the recordsets themselves, so the check after it sees the
    // same finished object that was passed in.
    for (db::Recordset* src : {&closed, &empty, &finished}) {
        db::Recordset dest = destination();
        CRSAdder().ConcatListRS(*src, dest);
        EXPECT_EQ(dest.recordCount(), 1);
    }
    EXPECT_TRUE(finished.eof());
}

// The relation gives the source a chapter that the destination has no field for. An ordinary field
// without a counterpart raises, so the chapter has to be passed over for the count to go from 1 to
// 2.
TEST(RecordsetAdder, SkipsChapterFields)
{
    db::Recordset src = source(1);
    db::Recordset children = source(1);
    db::Shape::relate(src, children, QStringLiteral("id"), QStringLiteral("id"));
    db::Recordset dest = destination();
    CRSAdder().ConcatListRS(src, dest);
    EXPECT_EQ(dest.recordCount(), 2);
}

// The destination lacks "name", so the first source row already fails. The count stays at 1, the
// row with id 9: no half-filled row with just an id is left behind.
TEST(RecordsetAdder, MissingDestinationFieldRaisesAndKeepsEarlierRows)
{
    db::Recordset dest;
    dest.appendField(QStringLiteral("id"), db::FieldType::Integer);
    dest.open();
    dest.addNew({QStringLiteral("id")}, {Variant(qint32(9))});
    db::Recordset src = source(2);
    const Failure f = rulesdb_test::raisedFailure([&] { CRSAdder().ConcatListRS(src, dest); });
    EXPECT_EQ(f.number(), 3265);
    EXPECT_TRUE(f.description().contains(QStringLiteral("CRSAdder.ConcatListRS(")));
    EXPECT_EQ(dest.recordCount(), 1);
}

class Upsert : public ::testing::Test {
protected:
    // Saves the row "dp" with a different rule on each column: template_path is kept back on
    // update for the marker and inserted as given, template_url is kept back for empty-like values
    // and inserted as Null. The last argument names the column whose value is returned.
    Variant saveUi(db::Connection& conn, const Variant& path, const Variant& url)
    {
        return DaoUpsert::save(conn, QStringLiteral("ui_datapages"), {QStringLiteral("datapage_id")},
                               {Variant(QStringLiteral("dp"))},
                               {{QStringLiteral("datapage_id"), Variant(QStringLiteral("dp"))},
                                {QStringLiteral("template_path"), path, Keep::NoActionMarker, OnInsert::AsGiven},
                                {QStringLiteral("template_url"), url, Keep::EmptyLike, OnInsert::EmptyToNull}},
                               QStringLiteral("datapage_id"));
    }
    // Reads through the fixture instead of the connection under test. The column name is joined
    // into the SQL text, so it must be a plain column name.
    Variant stored(const char* column)
    {
        return db.scalar(QStringLiteral("SELECT ") + QString::fromLatin1(column)
                         + QStringLiteral(" FROM ui_datapages WHERE datapage_id = 'dp'"));
    }

    // Puts the parent datapage in place before a test saves the ui_datapages row with the same id.
    void SetUp() override { db.exec(QStringLiteral("INSERT INTO datapages (datapage_id) VALUES ('dp')")); }

    RulesDbFixture db;
};

TEST_F(Upsert, InsertsThenUpdatesWithKeepRules)
{
    db::Connection conn = db.connect();
    EXPECT_EQ(saveUi(conn, Variant(QStringLiteral("**NoAction**")), Variant(QString())).toString(), QStringLiteral("dp"));
    EXPECT_EQ(stored("template_path").toString(), QStringLiteral("**NoAction**"));  // inserted as given
    EXPECT_TRUE(stored("template_url").isNull());                                   // empty -> Null on insert

    saveUi(conn, Variant(QStringLiteral("/t")), Variant(QStringLiteral("http://x")));
    saveUi(conn, Variant(QStringLiteral("**NoAction**")), Variant(QString()));
    EXPECT_EQ(stored("template_path").toString(), QStringLiteral("/t"));
    EXPECT_EQ(stored("template_url").toString(), QStringLiteral("http://x"));

    // The marker is matched with its exact case, so the lower-case spelling is stored as ordinary
    // text.
    saveUi(conn, Variant(QStringLiteral("**noaction**")), Variant::null());
    EXPECT_EQ(stored("template_path").toString(), QStringLiteral("**noaction**"));
    EXPECT_TRUE(stored("template_url").isNull());  // Null is a value, never "empty"
    // Four saves with one key leave one row: the later three updated it.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM ui_datapages")).toInt32(), 1);
}

// Checks the update rule and the matching insert rule on the same value. Empty counts as not
// positive, but Null meets none of the conditions tried with it, so it is written as a value. The
// border of Negative lies between 0, which is stored, and -1, which is kept back.
TEST_F(Upsert, RuleTable)
{
    struct Case {
        Variant value;
        Keep keep;
        OnInsert onInsert;
        bool keeps;
        bool insertsNull;
    } cases[] = {
        {Variant(qint32(1)), Keep::OneOrEmptyLike, OnInsert::OneOrEmptyToNull, true, true},
        {Variant(true), Keep::OneOrEmptyLike, OnInsert::OneOrEmptyToNull, false, false},  // True is -1
        {Variant(Date()), Keep::EmptyLike, OnInsert::EmptyToNull, true, true},
        {Variant::null(), Keep::EmptyLike, OnInsert::EmptyToNull, false, false},
        {Variant(), Keep::NotPositive, OnInsert::NotPositiveToNull, true, true},
        {Variant(qint32(0)), Keep::Negative, OnInsert::NegativeToNull, false, false},
        {Variant(qint32(-1)), Keep::Negative, OnInsert::NegativeToNull, true, true},
        {Variant(qint32(5)), Keep::NotPositive, OnInsert::NotPositiveToNull, false, false},
        {Variant::null(), Keep::NotPositive, OnInsert::NotPositiveToNull, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DaoUpsert::keeps(c.keep, c.value), c.keeps) << c.value.typeName().toStdString();
        EXPECT_EQ(DaoUpsert::insertsNull(c.onInsert, c.value), c.insertsNull) << c.value.typeName().toStdString();
    }
}

TEST_F(Upsert, RaisingTriggerLeavesTheOldRow)
{
    db::Connection conn = db.connect();
    saveUi(conn, Variant(QStringLiteral("/old")), Variant(QStringLiteral("u")));
    // Created after the first save, so that the old row is in place and the next save has to take
    // the update path, where the trigger aborts it.
    db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON ui_datapages BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_NE(rulesdb_test::raisedFailure([&] { saveUi(conn, Variant(QStringLiteral("/new")), Variant(QStringLiteral("v"))); })
                  .number(),
              0);
    // A failed save must close the savepoint it works in, or later work on this connection would
    // run inside it.
    EXPECT_EQ(conn.savepointDepth(), 0);
    EXPECT_EQ(stored("template_path").toString(), QStringLiteral("/old"));
}

TEST_F(Upsert, RemoveOfAMissingRowIsANoOp)
{
    db::Connection conn = db.connect();
    EXPECT_FALSE(DaoUpsert::remove(conn, QStringLiteral("ui_datapages"), {QStringLiteral("datapage_id")},
                                   {Variant(QStringLiteral("none"))}));
    saveUi(conn, Variant(QStringLiteral("/p")), Variant(QStringLiteral("u")));
    EXPECT_TRUE(DaoUpsert::remove(conn, QStringLiteral("ui_datapages"), {QStringLiteral("datapage_id")},
                                  {Variant(QStringLiteral("dp"))}));
    // With the row gone the scalar is Empty, which differs from the Null that a stored but unset
    // column gives.
    EXPECT_TRUE(stored("datapage_id").isEmpty());
}
