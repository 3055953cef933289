/*
 * Runs SQL on a shared SQLite handle and turns the outcome into recordsets or write results.
 * execute() and executeNonQuery() take the handle's kept statement when isReusable() accepts the
 * text and prepare their own otherwise; the statement is then checked against read-only mode,
 * bound, stepped to its end and reset or finalized. Declared column types decide how stored values
 * are read. An outermost savepoint opened outside a transaction becomes a real BEGIN IMMEDIATE,
 * and a flag on the handle tells the release and rollback methods to answer with COMMIT or
 * ROLLBACK.
 */
#include "platform/data/SqliteBackend.h"

#include "platform/data/ReadOnlyScope.h"

// execute() asks for the table and origin name of each result column, and SQLite offers those
// calls only in a library built with this option.
#define SQLITE_ENABLE_COLUMN_METADATA 1
#include <sqlite3.h>

#include <QHash>
#include <QSet>
#include <limits>
#include <map>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/data/SqliteHandle.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

// How a column's values are read: from its declared type, or (expressions,
// undeclared columns) from each value's storage class.
struct ColumnKind {
    FieldType type = FieldType::VarChar;
    qint32 size = 0;
    // While this is true the type above is provisional: execute() replaces it with the type of the
    // first non-Null value, and a column of nothing but Nulls stays VarChar.
    bool fromValue = true;
};

// Reads the first number between the parentheses: "(50)" gives 50 and "(10,2)" gives 10. Without
// parentheses, or with a word in them as in NVARCHAR(MAX), ok is false and the result is 0.
qint32 sizeInParens(const QString& decl, bool* ok)
{
    const qsizetype open = decl.indexOf(u'(');
    const qsizetype close = decl.indexOf(u')', open + 1);
    *ok = false;
    if (open < 0 || close < 0)
        return 0;
    const QString inner = decl.mid(open + 1, close - open - 1).section(u',', 0, 0).trimmed();
    return inner.toInt(ok);
}

// Compares the upper-cased name in front of any parenthesis, so "varchar(50)" is found as VARCHAR
// with size 50. A null, empty or unknown declaration returns with fromValue true, which leaves the
// decision to the values.
ColumnKind kindOf(const char* declared)
{
    ColumnKind k;
    if (!declared || !*declared)
        return k;
    const QString decl = QString::fromUtf8(declared).trimmed().toUpper();
    const QString base = decl.section(u'(', 0, 0).trimmed();
    k.fromValue = false;
    if (base == u"VARCHAR" || base == u"CHAR" || base == u"NVARCHAR" || base == u"NCHAR"
        || base == u"CHARACTER" || base == u"VARYING CHARACTER" || base == u"NATIONAL CHARACTER") {
        bool ok = false;
        const qint32 n = sizeInParens(decl, &ok);
        // A character type without a readable length counts as long text, with size 0.
        k.type = ok ? FieldType::VarChar : FieldType::LongVarChar;
        k.size = ok ? n : 0;
    } else if (base == u"TEXT" || base == u"NTEXT" || base == u"CLOB" || base == u"LONGTEXT"
               || base == u"MEDIUMTEXT") {
        k.type = FieldType::LongVarChar;
    } else if (base == u"SMALLINT" || base == u"TINYINT") {
        k.type = FieldType::SmallInt;
        k.size = 2;
    } else if (base == u"INT" || base == u"INTEGER" || base == u"MEDIUMINT" || base == u"BIGINT") {
        k.type = FieldType::Integer;
        k.size = 4;
    } else if (base == u"REAL" || base == u"FLOAT" || base == u"DOUBLE" || base == u"DOUBLE PRECISION"
               || base == u"NUMERIC" || base == u"DECIMAL" || base == u"MONEY") {
        k.type = FieldType::Double;
        k.size = 8;
    } else if (base == u"BIT" || base == u"BOOLEAN") {
        k.type = FieldType::Boolean;
        k.size = 2;
    } else if (base == u"DATETIME" || base == u"DATE" || base == u"SMALLDATETIME" || base == u"TIMESTAMP") {
        k.type = FieldType::Date;
        k.size = 8;
    } else {
        k.fromValue = true;
    }
    return k;
}

// A table column from its declared type: the declared types kindOf knows,
// else SQLite's affinity rules; no type at all takes any value, so it counts
// as long text.
ColumnInfo columnOf(const QString& name, const QString& declared)
{
    ColumnInfo c;
    c.name = name;
    const ColumnKind k = kindOf(declared.toUtf8().constData());
    FieldType type = k.type;
    qint32 size = k.size;
    if (k.fromValue) {
        const QString decl = declared.toUpper();
        bool ok = false;
        // The order of these tests matters and INT comes first, as in SQLite: FLOATING POINT
        // counts as an integer column, because POINT contains INT and the test for FLOA is not
        // reached.
        if (decl.contains(QStringLiteral("INT"))) {
            type = FieldType::Integer;
            size = 4;
        } else if (decl.contains(QStringLiteral("CHAR")) || decl.contains(QStringLiteral("CLOB"))
                   || decl.contains(QStringLiteral("TEXT"))) {
            size = sizeInParens(decl, &ok);
            type = ok ? FieldType::VarChar : FieldType::LongVarChar;
        } else if (decl.contains(QStringLiteral("REAL")) || decl.contains(QStringLiteral("FLOA"))
                   || decl.contains(QStringLiteral("DOUB"))) {
            type = FieldType::Double;
            size = 8;
        } else {
            type = FieldType::LongVarChar;
        }
    }
    c.type = qint32(type);
    c.definedSize = type == FieldType::LongVarChar ? ColumnInfo::kUnlimited : size;
    c.numeric = type == FieldType::SmallInt || type == FieldType::Integer || type == FieldType::Double;
    c.unit = type == FieldType::VarChar || type == FieldType::LongVarChar ? SizeUnit::Utf16Units : SizeUnit::Never;
    return c;
}

// SQLite integers have 64 bits and the integer Variant made here has 32, so larger values become
// doubles: 2147483647 stays an integer, 2147483648 becomes 2147483648.0.
Variant integerValue(sqlite3_int64 v)
{
    if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
        return Variant(qint32(v));
    return Variant(double(v));
}

// The texts of one result. A long text that repeats in the result (a
// workbook's shared string in thousands of cells) is held once: a repeat
// shares the first copy. What it keeps is one reference per distinct long
// text, and each text is hashed and compared once, in time linear in its bytes.
class ResultTexts {
public:
    QString text(sqlite3_stmt* st, int i)
    {
        // The text is fetched before its length, because fetching it may convert the value to
        // UTF-8, and the byte count must be that of the converted text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        const qsizetype n = sqlite3_column_bytes(st, i);
        if (n < kShared)
            return QString::fromUtf8(p, n);
        const QByteArrayView bytes(p, n);
        const size_t h = qHash(bytes, QHashSeed::globalSeed());  // seeded: a file cannot choose collisions
        // Entries with equal hashes are neighbours in a QMultiHash, so the loop visits just those.
        // The content is still compared, since two different texts can have the same hash.
        for (auto it = seen_.constFind(h); it != seen_.cend() && it.key() == h; ++it)
            if (QAnyStringView::equal(QUtf8StringView(p, n), *it))
                return *it;
        QString t = QString::fromUtf8(p, n);
        seen_.insert(h, t);
        return t;
    }

private:
    static constexpr qsizetype kShared = 256;  // bytes; shorter texts are copied, as cheap as a look-up
    QMultiHash<size_t, QString> seen_;
};

QString textOf(sqlite3_stmt* st, int i)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return QString::fromUtf8(p, sqlite3_column_bytes(st, i));
}

// SQLite can store a value of another class than the column declares, so each case below tests the
// storage class and breaks to the last switch when it does not fit. The text "abc" in an INTEGER
// column is therefore returned as text and raises nothing.
Variant readValue(sqlite3_stmt* st, int i, const ColumnKind& k, ResultTexts& texts)
{
    // Read before any text is fetched, because the storage class SQLite reports is undefined once
    // a value has been converted.
    const int storage = sqlite3_column_type(st, i);
    if (storage == SQLITE_NULL)
        return Variant::null();
    if (k.fromValue) {
        switch (storage) {
        case SQLITE_INTEGER: return integerValue(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT: return Variant(sqlite3_column_double(st, i));
        default: return Variant(texts.text(st, i));
        }
    }
    switch (k.type) {
    case FieldType::SmallInt:
        if (storage == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_column_int64(st, i);
            // A value too wide for 16 bits is widened, not cut: 40000 in a SMALLINT column comes
            // back as a 32-bit integer.
            if (v >= std::numeric_limits<qint16>::min() && v <= std::numeric_limits<qint16>::max())
                return Variant(qint16(v));
            return integerValue(v);
        }
        break;
    case FieldType::Integer:
        if (storage == SQLITE_INTEGER)
            return integerValue(sqlite3_column_int64(st, i));
        break;
    case FieldType::Double:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Variant(sqlite3_column_double(st, i));
        break;
    case FieldType::Boolean:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Variant(sqlite3_column_double(st, i) != 0.0);
        {
            // Text that spells a Boolean is accepted in any case and with blanks around it, so "
            // TRUE " gives true. Other text, such as "yes", goes on to the last switch and stays
            // text.
            const QString t = textOf(st, i).trimmed();
            if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
                return Variant(true);
            if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
                return Variant(false);
        }
        break;
    case FieldType::Date:
        if (storage == SQLITE_TEXT) {
            ::Date d;
            const QString t = textOf(st, i);
            if (::Date::fromIsoText(t.trimmed(), &d))
                return Variant(d);
            return Variant(t);  // a value that does not parse stays text
        }
        // A number in a date column is not taken for a date; it leaves here and is returned as a
        // number.
        break;
    case FieldType::VarChar:
    case FieldType::LongVarChar:
        // Numbers in a text column are turned into text, so callers find texts there: a stored 42
        // is returned as "42".
        if (storage == SQLITE_INTEGER)
            return Variant(QString::number(sqlite3_column_int64(st, i)));
        if (storage == SQLITE_FLOAT)
            return Variant(rt::CStr(Variant(sqlite3_column_double(st, i))));
        return Variant(texts.text(st, i));
    default:
        break;
    }
    // A stored value that does not fit the declared type is returned as stored.
    switch (storage) {
    case SQLITE_INTEGER: return integerValue(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(st, i));
    default: return Variant(texts.text(st, i));
    }
}

// Finalizes the statement when the scope ends, whatever happened.
struct Finalizer {
    // Null until a statement has been prepared; finalizing null does nothing, so leaving the scope
    // early needs no test.
    sqlite3_stmt* st = nullptr;
    ~Finalizer() { sqlite3_finalize(st); }
};

// True when [p, end) holds nothing but blanks, ';' and comments.
bool onlyBlanksAndComments(const char* p, const char* end)
{
    while (p < end) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == ';') {
            ++p;
        } else if (c == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (c == '/' && p + 1 < end && p[1] == '*') {
            p += 2;
            while (p < end && !(*p == '*' && p + 1 < end && p[1] == '/'))
                ++p;
            // An unclosed block comment counts as reaching the end; stepping two bytes on from
            // there would pass the buffer.
            p = p < end ? p + 2 : end;
        } else {
            return false;
        }
    }
    return true;
}

// One row statement (SELECT, INSERT, UPDATE or DELETE) with no ';' at all,
// even inside a quoted name: such texts reuse the handle's prepared
// statement. Data-access calls repeat a few of them, and preparing one
// again every time costs more than running it.
bool isReusable(const QString& sql)
{
    // Without a ';' the text cannot hold a second statement, which is why execute() looks for one
    // only in texts it prepares itself.
    if (sql.contains(u';'))
        return false;
    // Each word includes its blank and must stand at the very start. A text with a leading blank,
    // or with a line break after SELECT, is still run, but it is prepared anew each time.
    for (const char* w : {"SELECT ", "INSERT INTO ", "UPDATE ", "DELETE FROM "})
        if (sql.startsWith(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// Resets a kept statement and clears its bindings when done() is called or
// the scope ends, so the statement holds no lock and no value after the call.
struct KeptReset {
    // Null when no kept statement is in use or done() has already run, so the destructor can call
    // done() again without effect.
    sqlite3_stmt* st = nullptr;
    void done()
    {
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            st = nullptr;
        }
    }
    ~KeptReset() { done(); }
};

// Keeps the handle's read-only check on while a statement of a read-only
// scope is prepared and stepped (a pragma table function prepares its
// PRAGMA when it is stepped), and only then: other connections share the
// handle.
class ReadOnlyCheck {
public:
    ReadOnlyCheck(SqliteHandle* handle, bool on) : handle_(on ? handle : nullptr)
    {
        if (handle_) {
            // A refusal left over from an earlier statement is taken away first, so that
            // raiseFrom() does not report it for this one.
            handle_->takeReadOnlyRefusal();
            handle_->beginReadOnlyCheck();
        }
    }
    ~ReadOnlyCheck()
    {
        if (handle_)
            handle_->endReadOnlyCheck();
    }
    // A copy would end the check a second time for a single begin, so copying is ruled out.
    ReadOnlyCheck(const ReadOnlyCheck&) = delete;
    ReadOnlyCheck& operator=(const ReadOnlyCheck&) = delete;

private:
    SqliteHandle* handle_;
};

}  // namespace

// Goes by the first word of the statement's own text. WITH may also introduce a SELECT, so
// execute() trusts the answer only for a statement without columns.
bool SqliteBackend::isRowChange(sqlite3_stmt* st)
{
    const QString sql = QString::fromUtf8(sqlite3_sql(st)).trimmed();
    for (const char* w : {"INSERT", "UPDATE", "DELETE", "REPLACE", "WITH"})
        if (sql.startsWith(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// The handle is looked up through storeInfo() and not through info, because info has already been
// moved into the base class when handle_ is initialized.
SqliteBackend::SqliteBackend(StoreInfo info)
    : ConnectionBackend(std::move(info)),
      handle_(SqliteHandle::acquire(storeInfo().filePath, storeInfo().reportedProvider,
                                    storeInfo().kind == StoreKind::OwnServer))
{
}

// Joins a handle that already exists, together with the savepoint list, the transaction flag and
// the kept statements that live on it.
SqliteBackend::SqliteBackend(StoreInfo info, std::shared_ptr<SqliteHandle> handle)
    : ConnectionBackend(std::move(info)), handle_(std::move(handle))
{
}

SqliteBackend::~SqliteBackend() = default;

// The list belongs to the handle, so backends that share a handle also share one nesting of
// savepoints, as they share the one SQLite transaction. After close() the base class's list is
// used.
std::vector<QString>& SqliteBackend::sessionSavepoints()
{
    if (handle_)
        return handle_->savepoints();
    return ConnectionBackend::sessionSavepoints();
}

void SqliteBackend::beginSavepoint(const QString& name, int depth)
{
    // Autocommit is on only while no transaction is open. If one is already open, for instance
    // through a BEGIN in a script, another BEGIN would fail, so even depth 0 then uses an ordinary
    // savepoint. IMMEDIATE takes the write lock now, so a busy database shows up here and not at a
    // later write.
    if (depth == 0 && sqlite3_get_autocommit(db())) {
        executeNonQuery(QStringLiteral("BEGIN IMMEDIATE"), {});
        // Set after BEGIN has succeeded: when it throws, no transaction exists that a later COMMIT
        // or ROLLBACK could end.
        handle_->setOuterBeganImmediate(true);
        return;
    }
    ConnectionBackend::beginSavepoint(name, depth);
}

void SqliteBackend::releaseSavepoint(const QString& name, int depth)
{
    if (depth == 0 && handle_ && handle_->outerBeganImmediate()) {
        // Rows committed into a file that was replaced or deleted meanwhile
        // would be lost without a word: refused like a failed COMMIT.
        if (!handle_->pathStillNamesFile())
            throw Failure(err::kDriver, storeInfo().reportedProvider,
                          QStringLiteral("The database file \"%1\" was replaced or deleted while it was being "
                                         "written; the rows of this transaction were not kept.")
                              .arg(handle_->path()));
        // Commits the savepoints inside it too; a failed COMMIT leaves the
        // transaction (and the session's savepoint) open.
        executeNonQuery(QStringLiteral("COMMIT"), {});
        // Cleared only once COMMIT has succeeded. If it throws, the flag stays set and
        // rollbackToSavepoint() still sends a real ROLLBACK.
        handle_->setOuterBeganImmediate(false);
        return;
    }
    ConnectionBackend::releaseSavepoint(name, depth);
}

void SqliteBackend::rollbackToSavepoint(const QString& name, int depth)
{
    if (depth == 0 && handle_ && handle_->outerBeganImmediate()) {
        // The session has already let go of the savepoint.
        handle_->setOuterBeganImmediate(false);
        // The flag is cleared before this statement, the reverse of the order at COMMIT, so a
        // ROLLBACK that throws leaves no stale flag behind.
        executeNonQuery(QStringLiteral("ROLLBACK"), {});
        return;
    }
    ConnectionBackend::rollbackToSavepoint(name, depth);
}

std::vector<ColumnInfo> SqliteBackend::columns(const QString& table)
{
    const Recordset info = execute(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {Variant(table)},
                                   CursorMode::ReadOnly);
    // SQLite raises no error for an unknown table here; it returns no rows, and that is turned
    // into the table-not-found failure.
    if (!info.isOpen() || info.recordCount() == 0)
        throw Failure(err::kTableNotFound, storeInfo().reportedProvider,
                      QStringLiteral("The table %1 does not exist.").arg(table));
    std::vector<ColumnInfo> out;
    for (const auto& row : info.rows())
        out.push_back(columnOf(row[0].toString(), row[1].isNull() ? QString() : row[1].toString()));
    return out;
}

// Raises when the connection is closed, so the methods that start with this call can use the
// result, and handle_ itself, without a null test.
sqlite3* SqliteBackend::db()
{
    if (!handle_ || !handle_->db())
        raiseDataError(err::kObjectClosed, storeInfo().reportedProvider);
    return handle_->db();
}

// Gives up this backend's share only; the handle lives on while another owner holds it. From here
// on isOpen() is false and db() raises.
void SqliteBackend::close()
{
    handle_.reset();
}

bool SqliteBackend::isOpen() const
{
    return handle_ && handle_->db();
}

void SqliteBackend::raiseFrom(int rc)
{
    // The low byte of an extended code is the primary code: 279 & 0xff is 23, SQLITE_AUTH, the
    // code SQLite returns when its authorizer denies an action.
    if (readOnly_ > 0 && (rc & 0xff) == SQLITE_AUTH) {
        const QString denied = handle_->takeReadOnlyRefusal();
        // With no refusal recorded, the denial did not come from the read-only check and is raised
        // below as an ordinary driver error.
        if (!denied.isEmpty())
            throw Failure(ReadOnlyScope::kRefused, storeInfo().reportedProvider,
                          QStringLiteral("The statement would change the settings of the database connection or "
                                         "reach another file (%1), and it is run read-only here: only a statement "
                                         "that reads rows can run.")
                              .arg(denied));
    }
    // SQLite keeps only the message of the latest call on the handle, so nothing may use the
    // handle between the failing call and this line.
    raiseDriverError(QString::fromUtf8(sqlite3_errmsg(handle_->db())), rc);
}

// Binds every parameter of one statement, taking values from params at next and moving it on, so
// the statements of a script share one list: if the first has two parameters and the second one,
// the second gets params[2]. Without texts SQLite copies each text; with texts it reads the bytes
// in place, and the caller must keep them until the bindings are cleared.
void SqliteBackend::bindAll(sqlite3_stmt* st, const std::vector<Variant>& params, size_t& next,
                            std::vector<QByteArray>* texts)
{
    auto bindText = [&](int i, QByteArray t) {
        if (!texts)
            return sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        // Stored first and bound second: the pointer must be that of the array the caller keeps,
        // not of the local one.
        texts->push_back(std::move(t));
        return sqlite3_bind_text(st, i, texts->back().constData(), int(texts->back().size()), SQLITE_STATIC);
    };
    const int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
        if (next >= params.size())
            throw Failure(err::kWrongArguments, storeInfo().reportedProvider,
                          QStringLiteral("The statement has more parameters than values were given."));
        const Variant& v = params[next++];
        int rc = SQLITE_OK;
        switch (v.type()) {
        case Variant::Type::Empty:
        case Variant::Type::Null:
        case Variant::Type::Missing:
            rc = sqlite3_bind_null(st, i);
            break;
        case Variant::Type::Boolean:
            rc = sqlite3_bind_int(st, i, v.toBool() ? 1 : 0);
            break;
        case Variant::Type::Int16:
        case Variant::Type::Int32:
            rc = sqlite3_bind_int64(st, i, v.toInt32());
            break;
        case Variant::Type::Double:
            rc = sqlite3_bind_double(st, i, v.toDouble());
            break;
        case Variant::Type::Date:
            // Dates are written as ISO text, the form readValue() parses back for a date column.
            rc = bindText(i, v.toDate().toIsoText().toUtf8());
            break;
        case Variant::Type::String:
            rc = bindText(i, v.toString().toUtf8());
            break;
        default:
            // Objects with a default value bind as it; arrays raise type mismatch.
            rc = bindText(i, v.toString().toUtf8());
            break;
        }
        if (rc != SQLITE_OK)
            raiseFrom(rc);
    }
}

Recordset SqliteBackend::execute(const QString& sql, const std::vector<Variant>& params, CursorMode mode)
{
    sqlite3* h = db();
    // Declared ahead of the statement holders, so it is destroyed after them and covers the whole
    // life of the statement, also when something throws.
    const ReadOnlyCheck check(handle_.get(), readOnly_ > 0);
    setNativeError(0);
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* const end = tail + text.size();
    size_t nextParam = 0;
    std::vector<FieldInfo> fields;
    std::vector<std::vector<Variant>> rows;

    // One statement per call: a second one is refused before the first runs,
    // so a text never half-runs. Blanks, comments and stray ';' do not count.
    Finalizer stmt;
    KeptReset kept;
    if (isReusable(sql)) {
        if (handle_->cachedStatement(sql, &kept.st) != SQLITE_OK)
            raiseFrom(sqlite3_extended_errcode(h));
    }
    sqlite3_stmt* st = kept.st;
    // The handle can report success and still give no statement; the text is then prepared here
    // like one that is not reusable.
    if (!st) {
        // Preparing a stretch of blanks, comments or a lone ';' succeeds with a null statement, so
        // the loop moves on until it meets a real statement or the end.
        while (tail < end && !stmt.st) {
            const char* rest = nullptr;
            const int prc = sqlite3_prepare_v2(h, tail, int(end - tail), &stmt.st, &rest);
            if (prc != SQLITE_OK)
                raiseFrom(sqlite3_extended_errcode(h));
            tail = rest;
        }
        if (!stmt.st)
            return Recordset();  // nothing but blanks or comments
        if (!onlyBlanksAndComments(tail, end))
            throw Failure(err::kErrorsInCommand, storeInfo().reportedProvider,
                          QStringLiteral("Only one statement can be run at a time."));
        st = stmt.st;
    }

    // Comes before binding and stepping, so a refused statement has changed nothing.
    refuseChangeInReadOnly(st);
    bindAll(st, params, nextParam);
    beforeStep(st);
    // The columns are read after the first step: a kept statement that the
    // step prepared again after a schema change may have other columns.
    int rc = sqlite3_step(st);
    const int cols = sqlite3_column_count(st);
    std::vector<ColumnKind> kinds;
    for (int i = 0; i < cols; ++i) {
        FieldInfo f;
        f.name = QString::fromUtf8(sqlite3_column_name(st, i));
        const ColumnKind k = kindOf(sqlite3_column_decltype(st, i));
        f.type = qint32(k.type);
        f.definedSize = k.size;
        // SQLite returns null here for an expression, and baseTable stays empty; bindingFor() uses
        // that to tell table columns from computed ones.
        if (const char* t = sqlite3_column_table_name(st, i))
            f.baseTable = QString::fromUtf8(t);
        if (const char* o = sqlite3_column_origin_name(st, i))
            f.baseColumn = QString::fromUtf8(o);
        fields.push_back(f);
        kinds.push_back(k);
    }
    ResultTexts texts;
    const std::vector<bool> readNull = cols > 0 ? columnsReadNull(st) : std::vector<bool>();
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        if (cols == 0)
            continue;
        std::vector<Variant> row;
        row.reserve(size_t(cols));
        // readNull may be shorter than the row, and columns beyond its end are read normally. A
        // marked column gives Null without its stored value being looked at.
        for (int i = 0; i < cols; ++i)
            row.push_back(size_t(i) < readNull.size() && readNull[size_t(i)] ? Variant::null()
                                                                              : readValue(st, i, kinds[size_t(i)], texts));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        raiseFrom(sqlite3_extended_errcode(h));
    afterStep(st);
    const bool rowChange = cols == 0 && isRowChange(st);
    // Before anything below runs statements of its own (which may start the
    // handle's statement cache over).
    kept.done();
    if (cols == 0) {
        Recordset closed;  // the statement returned no columns
        // SQLite keeps the count of the last row change, so after a statement such as CREATE TABLE
        // it would still give an older number; the count is set for row changes only.
        if (rowChange)
            closed.setRowsAffected(sqlite3_changes64(h));
        return closed;
    }
    // An expression column takes its type from its first non-Null value.
    for (int i = 0; i < cols; ++i) {
        if (!kinds[size_t(i)].fromValue)
            continue;
        // The first non-Null value alone decides: Null, 7, "x" makes an Integer column. An integer
        // beyond 32 bits has already become a double by now and makes the column Double.
        for (const auto& r : rows) {
            const Variant& v = r[size_t(i)];
            if (v.isNull())
                continue;
            fields[size_t(i)].type = qint32(v.type() == Variant::Type::Int32    ? FieldType::Integer
                                            : v.type() == Variant::Type::Double ? FieldType::Double
                                                                                : FieldType::VarChar);
            break;
        }
    }
    Recordset rs = Recordset::fromRows(std::move(fields), std::move(rows),
                                       mode == CursorMode::Editable ? CursorType::Keyset : CursorType::Static);
    // The binding is built from rs.fields(), since the local vector has been moved away.
    // bindingFor() calls execute() again in read-only mode, which skips this branch, so the
    // recursion ends after one level.
    if (mode == CursorMode::Editable)
        rs.bind(shared_from_this(), bindingFor(rs.fields()));
    return rs;
}

// Works out which table an editable result writes to. Computed columns are passed over, so "SELECT
// id, price * 2 FROM items" can still be edited, while columns from two tables, or from none,
// raise.
TableBinding SqliteBackend::bindingFor(const std::vector<FieldInfo>& fields)
{
    QStringList tables;
    for (const FieldInfo& f : fields)
        if (!f.baseTable.isEmpty() && !tables.contains(f.baseTable))
            tables << f.baseTable;
    if (tables.size() != 1)
        throw Failure(err::kNotUpdatable, storeInfo().reportedProvider,
                      tables.isEmpty()
                          ? QStringLiteral("The result cannot be opened for editing: none of its columns is a table column.")
                          : QStringLiteral("The result cannot be opened for editing: its columns come from several tables (%1).")
                                .arg(tables.join(QStringLiteral(", "))));
    TableBinding b;
    b.table = tables.front();
    // The primary key, in key order; used only when the result holds all of it.
    const Recordset info = execute(QStringLiteral("SELECT name, pk FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"),
                                   {Variant(b.table)}, CursorMode::ReadOnly);
    std::vector<QString> key;
    for (const auto& row : info.rows())
        key.push_back(row[0].toString());
    // Part of a key could match several rows, so one missing column empties the whole list: with
    // the key (a, b) and a result holding only a, keyColumns is empty. The origin name is
    // compared, so a key column selected under an alias still counts.
    for (const QString& k : key) {
        bool present = false;
        for (const FieldInfo& f : fields)
            present = present || f.baseColumn.compare(k, Qt::CaseInsensitive) == 0;
        if (!present) {
            key.clear();
            break;
        }
    }
    b.keyColumns = key;
    return b;
}

void SqliteBackend::refuseChangeInReadOnly(sqlite3_stmt* st)
{
    // Both tests are needed. SQLite calls BEGIN and COMMIT read-only although they are no queries,
    // but they have no columns; INSERT with RETURNING has columns but is not read-only.
    if (readOnly_ == 0 || (sqlite3_stmt_readonly(st) && sqlite3_column_count(st) > 0))
        return;
    throw Failure(ReadOnlyScope::kRefused, storeInfo().reportedProvider,
                  QStringLiteral("The statement would change the database, and it is run read-only here: "
                                 "only a statement that reads rows can run."));
}

WriteResult SqliteBackend::executeNonQuery(const QString& sql, const std::vector<Variant>& params)
{
    sqlite3* h = db();
    const ReadOnlyCheck check(handle_.get(), readOnly_ > 0);
    setNativeError(0);
    if (isReusable(sql)) {
        sqlite3_stmt* st = nullptr;
        const int prc = handle_->cachedStatement(sql, &st);
        if (prc != SQLITE_OK)
            raiseFrom(sqlite3_extended_errcode(h));
        if (st) {
            // Declared first, so the texts outlive the bindings that point at them.
            std::vector<QByteArray> texts;
            // bindAll() adds at most one text per value, so the vector does not grow while SQLite
            // holds pointers into its texts.
            texts.reserve(params.size());
            // Runs on every way out, so a throw while binding or stepping also leaves the kept
            // statement ready for its next use.
            struct Resetter {
                sqlite3_stmt* st;
                ~Resetter()
                {
                    sqlite3_reset(st);
                    sqlite3_clear_bindings(st);
                }
            } resetter{st};
            refuseChangeInReadOnly(st);
            size_t nextParam = 0;
            bindAll(st, params, nextParam, &texts);
            beforeStep(st);
            int rc;
            // Rows are thrown away, but stepping must go on until SQLite reports the end, since
            // only then has the statement finished.
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE)
                raiseFrom(sqlite3_extended_errcode(h));
            afterStep(st);
            WriteResult result;
            // isReusable() lets four kinds of statement through, so whatever is not a SELECT here
            // is an INSERT, UPDATE or DELETE and has a fresh change count.
            if (!sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)) {
                result.rowsAffected = sqlite3_changes64(h);
                if (sql.startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive))
                    result.lastInsertId = integerValue(sqlite3_last_insert_rowid(h));
            }
            return result;
        }
    }
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* const end = tail + text.size();
    size_t nextParam = 0;
    WriteResult result;
    // Each statement is prepared only after the ones before it have run, so a script can create a
    // table and fill it in the next statement. Preparing them all up front would fail on the
    // missing table.
    while (tail < end) {
        Finalizer stmt;
        const char* rest = nullptr;
        if (sqlite3_prepare_v2(h, tail, int(end - tail), &stmt.st, &rest) != SQLITE_OK)
            raiseFrom(sqlite3_extended_errcode(h));
        tail = rest;
        if (!stmt.st)
            continue;
        refuseChangeInReadOnly(stmt.st);
        bindAll(stmt.st, params, nextParam);
        beforeStep(stmt.st);
        int rc;
        while ((rc = sqlite3_step(stmt.st)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            raiseFrom(sqlite3_extended_errcode(h));
        afterStep(stmt.st);
        if (isRowChange(stmt.st)) {
            // Counts add up over the script: an UPDATE of three rows and a DELETE of two give 5.
            // lastInsertId is overwritten each time and ends as that of the last INSERT.
            result.rowsAffected += sqlite3_changes64(h);
            if (QString::fromUtf8(sqlite3_sql(stmt.st)).trimmed().startsWith(QStringLiteral("INSERT"), Qt::CaseInsensitive))
                result.lastInsertId = integerValue(sqlite3_last_insert_rowid(h));
        }
    }
    return result;
}

// No values are passed, so a statement with a parameter raises in bindAll(). No transaction is
// opened here either: statements that ran before a failing one stay unless the caller holds a
// savepoint around the call.
void SqliteBackend::executeScript(const QString& sql)
{
    executeNonQuery(sql, {});
}

}  // namespace db
