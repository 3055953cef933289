/*
 * Checks the SQLite side of the data layer against real files: typed results, editable recordsets,
 * savepoints, the sharing of file handles, and the creating and dropping of databases. Most tests
 * act through the fixture's connection and then look at the file through a separate raw SQLite
 * handle, which sees committed data only. Handles are cached per file and shared by connections,
 * editable results and holds, so many tests depend on the order in which these users close. Tests
 * that count handles or replace files close the fixture's connection first where it would get in
 * the way.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <cstdio>
#include <sys/stat.h>

#include "platform/data/DataErrors.h"
#include "platform/data/HandleHold.h"
#include "platform/data/SqliteFile.h"
#include "platform/runtime/Failure.h"
#include "OwnServerFixture.h"

using namespace db;

namespace {

// Rows of a table counted through a handle of its own, outside the data layer.
int rawCount(const QString& file, const char* sql)
{
    // The count starts at -1, so a file that cannot be opened or a query that fails is never
    // mistaken for an empty table. The statement is finalized before the close, since SQLite
    // refuses to close a handle that still has statements.
    sqlite3* h = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
}

using SqliteConnection = OwnServerFixture;

TEST_F(SqliteConnection, FieldsAreTypedByDeclaredTypeAndValuesBindInStorageForm)
{
    // A time of day is included so that a loss of the time part would show up in the comparison.
    const ::Date when = ::Date::fromParts(2005, 3, 4, 13, 5, 0);
    conn.executeNonQuery(
        QStringLiteral("INSERT INTO parent VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {QStringLiteral("p1"), QStringLiteral("Name"), when, true, 87.5, qint16(7), qint32(123456), Variant::null()});
    // The last two columns are expressions without a declared type, so their field type has to
    // come from the value itself.
    Recordset rs = conn.execute(QStringLiteral(
        "SELECT id, name, created, flag, amount, small, count, notes, count + 1 AS expr, 'x' AS lit FROM parent"));
    struct Case {
        const char* field;
        FieldType type;
        qint32 size;
        Variant value;
    };
    // "NAME" is looked up in another case than the query uses. The sizes follow the declared type,
    // for example 36 characters for id and 8 bytes for a Double, and are 0 for the long text and
    // for both expressions. The expression gives 123456 + 1 = 123457.
    const std::vector<Case> cases = {
        {"id", FieldType::VarChar, 36, Variant(QStringLiteral("p1"))},
        {"NAME", FieldType::VarChar, 50, Variant(QStringLiteral("Name"))},
        {"created", FieldType::Date, 8, Variant(when)},
        {"flag", FieldType::Boolean, 2, Variant(true)},
        {"amount", FieldType::Double, 8, Variant(87.5)},
        {"small", FieldType::SmallInt, 2, Variant(qint16(7))},
        {"count", FieldType::Integer, 4, Variant(qint32(123456))},
        {"notes", FieldType::LongVarChar, 0, Variant::null()},
        {"expr", FieldType::Integer, 0, Variant(qint32(123457))},
        {"lit", FieldType::VarChar, 0, Variant(QStringLiteral("x"))},
    };
    for (const Case& c : cases) {
        const Field f = rs.field(QString::fromLatin1(c.field));
        EXPECT_EQ(f.type(), qint32(c.type)) << c.field;
        EXPECT_EQ(f.definedSize(), c.size) << c.field;
        EXPECT_EQ(f.value(), c.value) << c.field;
    }
    // typeof reports the storage class inside SQLite, which the typed read above would hide: a
    // date is kept as text, a Boolean as an integer and a Double as a real.
    Recordset raw = conn.execute(QStringLiteral(
        "SELECT typeof(created) || ':' || created, typeof(flag) || ':' || flag, typeof(amount) FROM parent"));
    EXPECT_EQ(raw.value(0), Variant(QStringLiteral("text:2005-03-04 13:05:00")));
    EXPECT_EQ(raw.value(1), Variant(QStringLiteral("integer:1")));
    EXPECT_EQ(raw.value(2), Variant(QStringLiteral("real")));
}

TEST_F(SqliteConnection, ZeroDateTimeAndUnparsableDatesReadBack)
{
    // The default date must survive the round trip as a date. The text 'soon' in a date column
    // cannot be parsed, so it comes back as text instead of raising or turning into Null.
    conn.executeNonQuery(QStringLiteral("INSERT INTO parent (id, created) VALUES ('a', ?), ('b', 'soon')"), {::Date()});
    Recordset rs = conn.execute(QStringLiteral("SELECT created FROM parent ORDER BY id"));
    EXPECT_EQ(rs.value(0), Variant(::Date()));
    rs.moveNext();
    EXPECT_EQ(rs.value(0), Variant(QStringLiteral("soon")));
}

// Long texts a result repeats are shared, never confused: texts that differ
// only in their last letter, or only in a letter beyond the BMP, come back as
// they were stored, in any order of repeats.
TEST_F(SqliteConnection, RepeatedLongTextsComeBackExactly)
{
    // The 600 equal letters in front make the texts long and push the difference to the very end.
    // The two emoji share their first UTF-16 unit and differ only in the second, so a comparison
    // that stops one unit early would confuse them.
    const QString base(600, u'w');
    const QStringList texts = {base + u'a', base + u'b', base + QStringLiteral("\U0001F600"),
                               base + QStringLiteral("\U0001F601"), QStringLiteral("short")};
    QStringList stored;
    // The index runs 0, 2, 4, 1, 3 for the first five rows and 1, 3, 0, 2, 4 for the next five, so
    // the order of repeats keeps shifting.
    for (int i = 0; i < 40; ++i)
        stored << texts[(i * 7 + i / 5) % texts.size()];
    conn.executeNonQuery(QStringLiteral("CREATE TABLE texts (n INTEGER, t TEXT)"));
    for (int i = 0; i < stored.size(); ++i)
        conn.executeNonQuery(QStringLiteral("INSERT INTO texts VALUES (?, ?)"), {qint32(i), stored[i]});
    // Selecting the column twice makes each text repeat within its row as well as between rows.
    Recordset rs = conn.execute(QStringLiteral("SELECT t, t AS again FROM texts ORDER BY n"));
    QStringList read;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        read << rs.value(0).toString();
        EXPECT_EQ(rs.value(1).toString(), read.back());
    }
    EXPECT_EQ(read, stored);
}

TEST_F(SqliteConnection, ReadOnlyResultStaysReadableAfterTheConnectionCloses)
{
    addParent(QStringLiteral("p1"), QStringLiteral("one"));
    Recordset rs = conn.execute(QStringLiteral("SELECT name FROM parent"));
    // Closing before the first read shows that the rows were already fetched. The handle count of
    // 0 shows that a read-only result does not keep the file open.
    conn.close();
    EXPECT_EQ(SqliteFile::cachedHandleCount(catalogFile()), 0);
    EXPECT_EQ(rs.cursorType(), CursorType::Static);
    EXPECT_FALSE(rs.isUpdatable());
    EXPECT_EQ(rs.value(QStringLiteral("name")), Variant(QStringLiteral("one")));
    EXPECT_EQ(rs.recordCount(), 1);
}

TEST_F(SqliteConnection, StatementWithoutColumnsGivesClosedRecordset)
{
    // An UPDATE has no result columns, so the recordset comes back closed rather than open and
    // empty. That it changes no row here makes no difference.
    const Recordset rs = conn.execute(QStringLiteral("UPDATE parent SET name = 'x'"));
    EXPECT_FALSE(rs.isOpen());
}

TEST_F(SqliteConnection, EditableAddNewIsInTheDatabaseBeforeRelease)
{
    // No row has this id, so the result starts at its end, yet it still knows its table and
    // columns and can take new rows.
    Recordset rs = conn.execute(QStringLiteral("SELECT id, name FROM parent WHERE id = ?"), {QStringLiteral("new")},
                                CursorMode::Editable);
    EXPECT_EQ(rs.cursorType(), CursorType::Keyset);
    ASSERT_TRUE(rs.eof());
    // Given fields and values together, addNew writes the row at once, so the update that follows
    // has nothing left to do.
    rs.addNew({QStringLiteral("id"), QStringLiteral("name")}, {QStringLiteral("new"), QStringLiteral("fresh")});
    rs.update();  // nothing pending any more
    EXPECT_EQ(rawCount(catalogFile(), "SELECT count(*) FROM parent WHERE name = 'fresh'"), 1);

    // The cursor stays on the added row, so this edit renames it and does not start another one.
    rs.setValue(QStringLiteral("name"), QStringLiteral("renamed"));
    rs.update();
    // Without arguments addNew only begins a row; the values are set one by one and update writes
    // them.
    rs.addNew();
    rs.setValue(QStringLiteral("id"), QStringLiteral("second"));
    rs.update();
    EXPECT_EQ(rawCount(catalogFile(), "SELECT count(*) FROM parent WHERE name = 'renamed'"), 1);
    // One row came from each form of addNew; the rename added none.
    EXPECT_EQ(rawCount(catalogFile(), "SELECT count(*) FROM parent"), 2);
}

TEST_F(SqliteConnection, InsertReadsBackGeneratedKey)
{
    addParent(QStringLiteral("p1"), QStringLiteral("one"));
    // WHERE 0 fetches no rows but still yields the columns and the table, which is all that
    // inserting needs.
    Recordset rs = conn.execute(QStringLiteral("SELECT child_id, parent_id, label FROM child WHERE 0"), {},
                                CursorMode::Editable);
    rs.addNew({QStringLiteral("parent_id"), QStringLiteral("label")}, {QStringLiteral("p1"), QStringLiteral("c")});
    // child_id was not supplied. SQLite generated it, and the first key in an empty table is 1, so
    // the current row must have been refreshed after the insert.
    EXPECT_EQ(rs.value(QStringLiteral("child_id")), Variant(qint32(1)));
}

TEST_F(SqliteConnection, AliasedColumnsWriteToTheirOriginColumn)
{
    addParent(QStringLiteral("p1"), QStringLiteral("one"));
    // Two columns are renamed and the third is computed. Writes have to go back through the alias
    // to the real column, and the computed one has no column to write to.
    Recordset rs = conn.execute(QStringLiteral("SELECT id AS TheId, name AS Label, 1 + 1 AS two FROM parent"), {},
                                CursorMode::Editable);
    EXPECT_EQ(rs.binding().table, QStringLiteral("parent"));
    // The key is recorded under its table name, id, and not under the alias TheId, because it is
    // used to find the row in the table.
    EXPECT_EQ(rs.binding().keyColumns, std::vector<QString>{QStringLiteral("id")});
    rs.update({QStringLiteral("Label")}, {QStringLiteral("changed")});
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT name FROM parent")).value(0), Variant(QStringLiteral("changed")));
    EXPECT_THROW(rs.setValue(QStringLiteral("two"), qint32(3)), Failure);
}

TEST_F(SqliteConnection, ResultWithoutOneBaseTableIsNotEditable)
{
    addParent(QStringLiteral("p1"), QStringLiteral("one"));
    // The join has two tables, the constant has none and the count has no single row behind it, so
    // none of them can be tied to one table row.
    for (const char* sql : {"SELECT p.id, c.label FROM parent p JOIN child c ON c.parent_id = p.id",
                            "SELECT 1 AS one", "SELECT count(*) FROM parent"}) {
        try {
            conn.execute(QString::fromLatin1(sql), {}, CursorMode::Editable);
            ADD_FAILURE() << sql;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), err::kNotUpdatable) << sql;
            EXPECT_TRUE(f.description().contains(QStringLiteral("cannot be opened for editing"))) << sql;
        }
        // The same statements run without trouble when no editing is asked for, so it is the
        // cursor mode that is refused and not the SQL.
        EXPECT_NO_THROW(conn.execute(QString::fromLatin1(sql))) << sql;
    }
}

TEST_F(SqliteConnection, RowChangedUnderneathCannotBeLocated)
{
    addParent(QStringLiteral("p1"), QStringLiteral("one"));
    Recordset rs = conn.execute(QStringLiteral("SELECT * FROM parent"), {}, CursorMode::Editable);
    // The row is deleted by a separate statement while the recordset still shows it, so the later
    // update finds no row to change.
    conn.executeNonQuery(QStringLiteral("DELETE FROM parent"));
    try {
        rs.update({QStringLiteral("name")}, {QStringLiteral("x")});
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), qint32(-2147217864));
    }
    EXPECT_EQ(rs.value(QStringLiteral("name")), Variant(QStringLiteral("one")));  // the failed edit was undone
    // Deleting needs the same row lookup as updating and fails in the same way.
    EXPECT_THROW(rs.deleteRow(), Failure);
}

TEST_F(SqliteConnection, TableWithoutKeyChangesOneRowAtATime)
{
    // Two rows are exact duplicates and the table has no key, so matching by column values alone
    // finds both. The third row holds a Null.
    conn.executeNonQuery(QStringLiteral("INSERT INTO nokey VALUES (1, 'a'), (1, 'a'), (2, NULL)"));
    Recordset rs = conn.execute(QStringLiteral("SELECT a, b FROM nokey"), {}, CursorMode::Editable);
    EXPECT_TRUE(rs.binding().keyColumns.empty());
    rs.update({QStringLiteral("b")}, {QStringLiteral("z")});
    // A count of 1 shows that only one of the twins was changed.
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT count(*) FROM nokey WHERE b = 'z'")).value(0), Variant(qint32(1)));
    rs.moveLast();
    // In SQL a comparison with = never holds for Null, so the lookup has to treat Null separately
    // or this row would not be found.
    rs.deleteRow();  // located through its Null value
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT count(*) FROM nokey")).value(0), Variant(qint32(2)));
}

TEST_F(SqliteConnection, ForeignKeyViolationRaisesOnEveryHandle)
{
    // SQLite enforces foreign keys per handle and, by default, leaves them off. A second round on
    // a fresh handle shows that enforcement is switched on at each opening and not just the first
    // time.
    for (int round = 0; round < 2; ++round) {
        try {
            conn.executeNonQuery(QStringLiteral("INSERT INTO child (parent_id, label) VALUES ('missing', 'x')"));
            ADD_FAILURE() << "round " << round;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), err::kDriver);
            EXPECT_EQ(f.source(), QStringLiteral("SQLOLEDB.1"));
            EXPECT_TRUE(f.description().contains(QStringLiteral("FOREIGN KEY")));
            // This is the extended result code, which tells a foreign key failure apart from other
            // constraint failures.
            EXPECT_EQ(conn.lastNativeError(), SQLITE_CONSTRAINT_FOREIGNKEY);
        }
        conn.close();  // the next round runs on a newly opened handle
        conn.open(ownCnStr(QStringLiteral("Test")));
    }
    addParent(QStringLiteral("p1"), QStringLiteral("one"));
    conn.executeNonQuery(QStringLiteral("INSERT INTO child (parent_id, label) VALUES ('p1', 'x')"));
    // Deleting the parent also removes its child row, so the delete rule of the foreign key is in
    // force on the reopened handle.
    conn.executeNonQuery(QStringLiteral("DELETE FROM parent"));
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT count(*) FROM child")).value(0), Variant(qint32(0)));
}

TEST_F(SqliteConnection, HandleIsSharedAndClosesWithItsLastUser)
{
    // A second connection to the same catalog shares the handle already open, so the count stays
    // at 1.
    Connection second(ownCnStr(QStringLiteral("Test")));
    EXPECT_EQ(SqliteFile::cachedHandleCount(catalogFile()), 1);
    // An editable result uses the handle for its later writes and therefore counts as a user of
    // it.
    Recordset editable = second.execute(QStringLiteral("SELECT * FROM parent"), {}, CursorMode::Editable);
    second.close();
    conn.close();
    EXPECT_EQ(SqliteFile::cachedHandleCount(catalogFile()), 1);  // held by the editable result
    // Both connections are closed by now, and the row is still written through the handle that the
    // result holds.
    editable.addNew({QStringLiteral("id")}, {QStringLiteral("late")});
    editable.close();
    EXPECT_EQ(SqliteFile::cachedHandleCount(catalogFile()), 0);
    EXPECT_EQ(rawCount(catalogFile(), "SELECT count(*) FROM parent"), 1);
}

TEST_F(SqliteConnection, AHoldKeepsHandlesOpenUntilItsLastEndAndADropStillClosesThem)
{
    // The fixture's own connection would keep the handle open by itself and hide what the holds
    // do.
    conn.close();
    // Each call opens a connection, commits one row in a transaction and closes again, so only a
    // hold can keep the handle open between calls.
    const auto writeRow = [this](const QString& id) {
        Connection writer(ownCnStr(QStringLiteral("Test")));
        writer.savepoint();
        writer.executeNonQuery(QStringLiteral("INSERT INTO parent (id) VALUES (?)"), {id});
        writer.release();
    };
    {
        HandleHold outer;
        {
            HandleHold inner;
            writeRow(QStringLiteral("a"));
        }
        // The writer and the inner hold are gone; the outer one keeps the
        // handle, and the commit is visible outside it.
        EXPECT_EQ(SqliteFile::cachedHandleCount(catalogFile()), 1);
        EXPECT_EQ(rawCount(catalogFile(), "SELECT count(*) FROM parent"), 1);
    }
    // With the outer hold gone too, the last user has ended and the handle closes.
    EXPECT_EQ(SqliteFile::cachedHandleCount(catalogFile()), 0);

    HandleHold hold;
    writeRow(QStringLiteral("b"));
    EXPECT_EQ(SqliteFile::cachedHandleCount(catalogFile()), 1);
    // Dropping overrides the hold that is still active: the handle must be closed before the file
    // and its side files are removed.
    SqliteFile::drop(catalogFile(), QStringLiteral("Test"));
    EXPECT_EQ(SqliteFile::cachedHandleCount(catalogFile()), 0);
    EXPECT_FALSE(QFile::exists(catalogFile()));
    EXPECT_FALSE(QFile::exists(catalogFile() + QStringLiteral("-wal")));
}

// A user's file keeps the journal mode its owner chose, whatever the
// handles opened on it; only the system's own catalogs are put in WAL mode.
TEST_F(SqliteConnection, AUsersFileKeepsItsJournalModeAndOwnCatalogsUseWal)
{
    // Asks through a separate read-only handle, so the answer comes from the file and not from the
    // data layer. An empty string means that the query failed.
    const auto journalMode = [](const QString& path) {
        sqlite3* h = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        QString mode;
        if (sqlite3_prepare_v2(h, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(h);
        return mode;
    };
    for (const char* chosen : {"delete", "wal"}) {
        SCOPED_TRACE(chosen);
        const QString file = root.dataRoot() + QStringLiteral("/journal-%1.db").arg(QLatin1String(chosen));
        sqlite3* h = nullptr;
        sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // WAL mode is stored in the database file and outlasts the handle that set it. The table
        // gives the data layer something to write to.
        sqlite3_exec(h, (QByteArray("PRAGMA journal_mode=") + chosen + "; CREATE TABLE t (x INT)").constData(),
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
        {
            // The hold and the connection are both alive during the two checks below. SQLite
            // normally removes the -wal file when the last handle closes, so its presence has to
            // be tested before this block ends.
            HandleHold run;
            Connection store(QStringLiteral("Provider=SQLite;Data Source=") + file);
            store.savepoint();
            store.executeNonQuery(QStringLiteral("INSERT INTO t VALUES (1)"));
            store.release();
            EXPECT_EQ(journalMode(file), QLatin1String(chosen));
            EXPECT_EQ(QFile::exists(file + QStringLiteral("-wal")), QLatin1String(chosen) == QLatin1String("wal"));
        }
        // Checked again once all handles are closed, because closing must not change the mode
        // either.
        EXPECT_EQ(journalMode(file), QLatin1String(chosen));
        EXPECT_EQ(rawCount(file, "SELECT count(*) FROM t"), 1);
    }
    // A catalog of the own server left in rollback-journal mode (as a
    // first-run set-up leaves a new one) is put back in WAL mode.
    ASSERT_TRUE(OwnServer::create(QStringLiteral("Jrnl")));
    const QString catalog = OwnServer::catalogPath(QStringLiteral("Jrnl"));
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(catalog).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    // Changing the mode needs the file to itself, so this is done before any connection to the
    // catalog is opened.
    sqlite3_exec(h, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    // Confirms the starting point; if the switch had failed, the WAL check at the end would prove
    // nothing.
    ASSERT_EQ(journalMode(catalog), QStringLiteral("delete"));
    Connection own(ownCnStr(QStringLiteral("Jrnl")));
    own.executeNonQuery(QStringLiteral("CREATE TABLE t (x INT)"));
    EXPECT_EQ(journalMode(catalog), QStringLiteral("wal"));
}

TEST_F(SqliteConnection, AHeldHandleFollowsItsFileWhenTheFileIsReplacedOrDeleted)
{
    // The rest of the test works on a separate file, so the fixture's connection is not needed.
    conn.close();
    const QString file = root.dataRoot() + QStringLiteral("/out.db");
    const QString cn = QStringLiteral("Provider=SQLite;Data Source=") + file;
    // A new database with table t, made outside the data layer at path.
    const auto makeFile = [](const QString& path) {
        sqlite3* h = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(h, "CREATE TABLE t (x INT)", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    };
    // Another program puts a new file in place of the output file.
    const auto replaceFile = [&] {
        // The new file is built beside the old one and then renamed over it. On a POSIX system the
        // old file lives on without a name while a handle has it open, so writes through that
        // handle would succeed and be lost.
        const QString fresh = file + QStringLiteral(".new");
        makeFile(fresh);
        // A failed ASSERT leaves only this lambda and not the whole test.
        ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(file).constData()), 0);
    };
    // One document's rows: one transaction on a connection of its own.
    const auto writeDocument = [&](int x) {
        Connection doc(cn);
        doc.savepoint();
        doc.executeNonQuery(QStringLiteral("INSERT INTO t VALUES (?)"), {qint32(x)});
        doc.release();
    };
    // The hold keeps the handle open between documents, which creates the situation under test: an
    // open handle whose path now leads to another file.
    HandleHold run;
    makeFile(file);
    // This row goes into the first file and disappears with it, which is why later counts start
    // again from zero.
    writeDocument(1);

    // Replaced between two documents: the next one reopens and writes into
    // the new file.
    replaceFile();
    writeDocument(2);
    // The count of 1 and the match on x = 2 together show that the row landed in the new file and
    // that nothing was carried over from the old one.
    EXPECT_EQ(rawCount(file, "SELECT count(*) FROM t"), 1);
    EXPECT_EQ(rawCount(file, "SELECT count(*) FROM t WHERE x = 2"), 1);

    // Replaced while a document is written: its commit fails naming the
    // file, and the document after it reaches the new file.
    {
        Connection doc(cn);
        doc.savepoint();
        doc.executeNonQuery(QStringLiteral("INSERT INTO t VALUES (3)"));
        // The row with x = 3 is already written but not committed, so release is the step that has
        // to notice the change of file.
        replaceFile();
        try {
            doc.release();
            FAIL() << "commit into a replaced file";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), err::kDriver);
            EXPECT_TRUE(f.description().contains(file)) << f.description().toStdString();
        }
        // The failed release leaves the savepoint to be undone here, before the connection goes
        // out of scope.
        doc.rollbackTo();
    }
    writeDocument(4);
    // Only row 4 is present: row 2 went away with the replaced file and row 3 was never committed.
    EXPECT_EQ(rawCount(file, "SELECT count(*) FROM t"), 1);
    EXPECT_EQ(rawCount(file, "SELECT count(*) FROM t WHERE x = 4"), 1);

    // Deleted: the next document fails as with a missing file, instead of
    // writing into the unlinked one.
    ASSERT_TRUE(QFile::remove(file));
    try {
        writeDocument(5);
        FAIL() << "write into a deleted file";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kDriver);
        EXPECT_TRUE(f.description().contains(QStringLiteral("does not exist"))) << f.description().toStdString();
    }
}

TEST_F(SqliteConnection, SavepointsNest)
{
    // Two levels are opened and the inner one is rolled back. A single release then commits the
    // outer row, so rollbackTo must also end its level, unlike the plain SQL ROLLBACK TO, which
    // keeps the savepoint.
    conn.savepoint();
    addParent(QStringLiteral("outer"), QString());
    conn.savepoint();
    addParent(QStringLiteral("inner"), QString());
    conn.rollbackTo();
    conn.release();
    // The separate handle sees the row only because the outermost release really committed.
    EXPECT_EQ(rawCount(catalogFile(), "SELECT count(*) FROM parent"), 1);

    conn.savepoint();
    addParent(QStringLiteral("undone"), QString());
    conn.rollbackTo();
    EXPECT_EQ(conn.savepointDepth(), 0);
    EXPECT_EQ(rawCount(catalogFile(), "SELECT count(*) FROM parent"), 1);
    // No level is open any more, so a further release has nothing to end and raises.
    EXPECT_THROW(conn.release(), Failure);
}

TEST_F(SqliteConnection, ScriptTextRunsEveryStatement)
{
    // Comments of both kinds stand between the statements and white space follows the last one, so
    // the runner must step over text that holds no statement.
    conn.executeScript(QStringLiteral("INSERT INTO parent (id) VALUES ('a'); -- first\n"
                                      "INSERT INTO parent (id) VALUES ('b');\n /* last */ INSERT INTO parent (id) VALUES ('c');  \n"));
    EXPECT_EQ(rawCount(catalogFile(), "SELECT count(*) FROM parent"), 3);
}

TEST_F(SqliteConnection, MissingCatalogRaisesNamingItAndIsNotCreated)
{
    // Opening a SQLite file with the create flag would quietly make an empty database from a
    // mistyped name. The open has to fail instead and leave nothing behind.
    Connection other;
    try {
        other.open(ownCnStr(QStringLiteral("Mistyped")));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kDriver);
        EXPECT_TRUE(f.description().contains(QStringLiteral("\"Mistyped\"")));
    }
    EXPECT_FALSE(OwnServer::exists(QStringLiteral("Mistyped")));
}

TEST_F(SqliteConnection, DropClosesHandlesAndLeavesNoSideFiles)
{
    addParent(QStringLiteral("p1"), QStringLiteral("one"));
    // Makes sure that a side file exists before the drop, otherwise its absence afterwards would
    // show nothing.
    ASSERT_TRUE(QFile::exists(catalogFile() + QStringLiteral("-wal")));
    EXPECT_TRUE(OwnServer::drop(QStringLiteral("Test")));
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(QFile::exists(catalogFile() + QString::fromLatin1(suffix))) << suffix;
    try {
        // The fixture's connection was open during the drop. It must report itself closed and not
        // go on reading the deleted file.
        conn.execute(QStringLiteral("SELECT 1"));
        FAIL() << "dropped catalog still answers";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kObjectClosed);
    }
    // The catalog is already gone, so a second drop answers false and does not raise.
    EXPECT_FALSE(OwnServer::drop(QStringLiteral("Test")));
    ASSERT_TRUE(OwnServer::create(QStringLiteral("Test")));
    Connection fresh(ownCnStr(QStringLiteral("Test")));
    // An empty schema table shows that the new catalog inherited nothing from the dropped one of
    // the same name.
    EXPECT_EQ(fresh.execute(QStringLiteral("SELECT count(*) FROM sqlite_master")).value(0), Variant(qint32(0)));
}

TEST_F(SqliteConnection, SqliteFileStoreOpensOnlyExistingDatabaseFiles)
{
    const QString file = root.dataRoot() + QStringLiteral("/out.db");
    const QString cn = QStringLiteral("Provider=SQLite;Data Source=") + file;
    Connection c;
    // Opening never creates the file, so a store has to be made with SqliteFile::create first.
    EXPECT_THROW(c.open(cn), Failure);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(SqliteFile::create(file));
    EXPECT_TRUE(SqliteFile::isSqliteFile(file));
    // An existing database is left alone and reported with false, so create cannot wipe data.
    EXPECT_FALSE(SqliteFile::create(file));
    c.open(cn);
    EXPECT_EQ(c.reportedProvider(), QStringLiteral("SQLite"));
    EXPECT_EQ(c.dialect(), Dialect::Sqlite);
}

// A store a user asks for is made as the user's umask makes any file, its
// journal beside it too; the catalogs of the program's own server are the
// owner's alone whatever the umask.
TEST_F(SqliteConnection, UserStoresFollowTheUmaskAndOwnCatalogsAreTheOwners)
{
    // lstat looks at the path itself and does not follow a link. A missing file gives -1, which
    // equals none of the expected modes.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    // The expected store mode is 0644 with the mask bits removed: mask 027 gives 0640 and mask 077
    // gives 0600. Mask 002 still gives 0644, because group write is not in the starting mode.
    const struct {
        mode_t mask;
        int store;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // The mask is written in octal in both names, so 022 gives user-22.db and each case gets
        // its own files.
        const QString file = root.dataRoot() + QStringLiteral("/user-%1.db").arg(c.mask, 0, 8);
        const QString catalog = QStringLiteral("Own%1").arg(c.mask, 0, 8);
        // The umask belongs to the whole process. The results are kept in variables and asserted
        // only after it is restored, since a failing ASSERT leaves the test at once.
        const mode_t old = ::umask(c.mask);
        const bool made = SqliteFile::create(file);
        const bool own = OwnServer::create(catalog);
        {
            Connection store(QStringLiteral("Provider=SQLite;Data Source=") + file);
            store.executeNonQuery(QStringLiteral("CREATE TABLE t (a TEXT)"));
            // The -wal file is checked while the connection is open, as SQLite normally removes it
            // on the last close.
            EXPECT_EQ(mode(file + QStringLiteral("-wal")), c.store);
        }
        ::umask(old);
        ASSERT_TRUE(made);
        ASSERT_TRUE(own);
        EXPECT_EQ(mode(file), c.store);
        // Stays 0600 for all four masks, even for 022, which would let others read.
        EXPECT_EQ(mode(OwnServer::catalogPath(catalog)), 0600);
    }
}

TEST_F(SqliteConnection, SqliteFileDropRefusesLinksAndForeignFiles)
{
    const QString target = root.dataRoot() + QStringLiteral("/real.db");
    ASSERT_TRUE(SqliteFile::create(target));
    // The link leads to a genuine database, so refusing it depends on the path being a link and
    // not on the content behind it.
    const QString link = root.dataRoot() + QStringLiteral("/link.db");
    ASSERT_TRUE(QFile::link(target, link));
    const QString text = root.dataRoot() + QStringLiteral("/notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a database");
    f.close();

    // Each path fails for its own reason: a link, a file that is no database, and no file at all.
    for (const QString& path : {link, text, root.dataRoot() + QStringLiteral("/missing.db")})
        EXPECT_THROW(SqliteFile::drop(path), Failure) << path.toStdString();
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFile::exists(text));
    // Named directly, the same file that was protected behind the link can be dropped.
    SqliteFile::drop(target);
    EXPECT_FALSE(QFile::exists(target));
}

TEST(ConnectionQuoting, QuotesIdentifiersPerDialect)
{
    // Each name contains the closing quote character of its dialect, which has to be doubled or
    // the identifier would end early. Only the closing bracket is doubled for SQL Server, so x]y
    // becomes [x]]y].
    EXPECT_EQ(Connection::quoteIdentifier(QStringLiteral("x]y"), Dialect::SqlServer), QStringLiteral("[x]]y]"));
    EXPECT_EQ(Connection::quoteIdentifier(QStringLiteral("x`y"), Dialect::MySql), QStringLiteral("`x``y`"));
    EXPECT_EQ(Connection::quoteIdentifier(QStringLiteral("x\"y"), Dialect::Sqlite), QStringLiteral("\"x\"\"y\""));
    EXPECT_EQ(Connection::quoteIdentifier(QStringLiteral("x\"y"), Dialect::Odbc), QStringLiteral("\"x\"\"y\""));
}

}  // namespace
