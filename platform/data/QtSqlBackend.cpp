#include "platform/data/QtSqlBackend.h"

#include <algorithm>

#include <QAtomicInteger>
#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>

#include "platform/data/ColumnInfo.h"
#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/data/ReadOnlyScope.h"
#include "platform/data/ReadOnlyStatement.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

constexpr int kMySqlBlob = 252;  // MYSQL_TYPE_BLOB: TEXT and BLOB columns
constexpr int kMySqlPacketTooLarge = 1153;  // ER_NET_PACKET_TOO_LARGE
constexpr int kOdbcLongVarChar = -1;
constexpr int kOdbcWLongVarChar = -10;

// The bytes of text in UTF-8, as a column of bytes counts them.
qint64 utf8Bytes(const QString& text)
{
    ColumnInfo bytes;
    bytes.unit = SizeUnit::Utf8Bytes;
    return bytes.lengthOf(text);
}

QVariant toQt(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null:
    case Variant::Type::Missing:
        return QVariant(QMetaType(QMetaType::QString));
    case Variant::Type::Boolean:
        return QVariant(v.toBool() ? 1 : 0);
    case Variant::Type::Int16:
    case Variant::Type::Int32:
        return QVariant(v.toInt32());
    case Variant::Type::Double:
        return QVariant(v.toDouble());
    case Variant::Type::Date: {
        const ::Date d = v.toDate();
        return QVariant(QDateTime(QDate(d.year(), d.month(), d.day()), QTime(d.hour(), d.minute(), d.second())));
    }
    default:
        return QVariant(v.toString());
    }
}

Variant fromQt(const QVariant& q)
{
    if (q.isNull())
        return Variant::null();
    switch (q.metaType().id()) {
    case QMetaType::Bool:
        return Variant(q.toBool());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Variant(qint16(q.toInt()));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qlonglong n = q.toLongLong();
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
            return Variant(qint32(n));
        return Variant(q.toDouble());
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return Variant(q.toDouble());
    case QMetaType::QDateTime: {
        const QDateTime dt = q.toDateTime();
        return Variant(::Date::fromParts(dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(),
                                         dt.time().minute(), dt.time().second()));
    }
    case QMetaType::QDate: {
        const QDate d = q.toDate();
        return Variant(::Date::fromParts(d.year(), d.month(), d.day()));
    }
    case QMetaType::QTime: {
        const QTime t = q.toTime();
        return Variant(::Date::fromParts(1899, 12, 30, t.hour(), t.minute(), t.second()));
    }
    case QMetaType::QByteArray:
        return Variant(QString::fromUtf8(q.toByteArray()));
    default:
        return Variant(q.toString());
    }
}

FieldType typeOf(const QSqlField& f)
{
    switch (f.metaType().id()) {
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort: return FieldType::SmallInt;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FieldType::Integer;
    case QMetaType::Float:
    case QMetaType::Double: return FieldType::Double;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: return FieldType::Date;
    default: break;
    }
    const int id = f.typeID();
    if (id == kMySqlBlob || id == kOdbcLongVarChar || id == kOdbcWLongVarChar)
        return FieldType::LongVarChar;
    return FieldType::VarChar;
}

// The size the catalog gives a column, capped to what a ColumnInfo holds; 0
// when it gives none.
qint32 catalogSize(const Variant& size)
{
    return size.isNull() ? 0 : qint32(std::min(size.toDouble(), double(ColumnInfo::kUnlimited)));
}

// The bytes a text or blob type holds, whatever its character set; a
// LONGTEXT's 4 GiB is past anything one statement carries.
qint32 longTypeCapacity(const QString& type)
{
    if (type.startsWith(u"tiny"))
        return 255;
    if (type.startsWith(u"medium"))
        return 16777215;
    if (type == u"text" || type == u"blob")
        return 65535;
    return ColumnInfo::kUnlimited;
}

// A MySQL or MariaDB column from its catalog row. Text is cut in the
// server's own units: CHAR and VARCHAR hold characters, the TEXT types hold
// bytes of their character set, the binary types bytes of what they are
// sent (UTF-8 text). Numbers, dates and the other typed values are never
// cut: the server converts them or refuses the row with its own reason.
ColumnInfo mySqlColumn(const QString& name, const QString& dataType, const Variant& maxLength, const Variant& charset,
                       const Variant& maxBytesPerChar)
{
    ColumnInfo c;
    c.name = name;
    c.unit = SizeUnit::Never;
    const QString type = dataType.toLower();
    if (type == u"char" || type == u"varchar") {
        c.type = qint32(FieldType::VarChar);
        c.definedSize = catalogSize(maxLength);
        c.unit = SizeUnit::CodePoints;
    } else if (type == u"binary" || type == u"varbinary") {
        c.type = qint32(FieldType::VarChar);
        c.definedSize = catalogSize(maxLength);
        c.unit = SizeUnit::Utf8Bytes;
    } else if (type.endsWith(QStringLiteral("text")) || type.endsWith(QStringLiteral("blob")) || type == u"json") {
        c.type = qint32(FieldType::LongVarChar);
        c.definedSize = longTypeCapacity(type);
        const QString set = charset.isNull() ? QString() : charset.toString().toLower();
        const qint32 widest = maxBytesPerChar.isNull() ? 0 : maxBytesPerChar.toInt32();
        if (set.isEmpty() || set.startsWith(QStringLiteral("utf8"))) {
            c.unit = SizeUnit::Utf8Bytes;
        } else if (set == u"ucs2" || set.startsWith(QStringLiteral("utf16"))) {
            c.unit = SizeUnit::Utf16Bytes;
        } else if (set == u"utf32") {
            c.unit = SizeUnit::Utf32Bytes;
        } else if (widest == 1) {
            c.unit = SizeUnit::SingleBytes;
        } else {
            // Another multi-byte set: as many characters as fit at its widest.
            c.unit = SizeUnit::CodePoints;
            if (c.definedSize < ColumnInfo::kUnlimited)
                c.definedSize /= widest > 0 ? widest : 4;
        }
    } else if (type == u"tinyint" || type == u"smallint") {
        c.type = qint32(FieldType::SmallInt);
        c.definedSize = 2;
        c.numeric = true;
    } else if (type == u"int" || type == u"integer" || type == u"mediumint" || type == u"bigint") {
        c.type = qint32(FieldType::Integer);
        c.definedSize = 4;
        c.numeric = true;
    } else if (type == u"decimal" || type == u"numeric" || type == u"float" || type == u"double" || type == u"real") {
        c.type = qint32(FieldType::Double);
        c.definedSize = 8;
        c.numeric = true;
    } else if (type == u"date" || type == u"datetime" || type == u"timestamp" || type == u"time" || type == u"year") {
        c.type = qint32(FieldType::Date);
        c.definedSize = 8;
    } else if (type == u"bit") {
        c.type = qint32(FieldType::Boolean);
        c.definedSize = 2;
    } else {
        // ENUM, SET, UUID, INET6 and the like: a cut value could only become
        // another member, so the server judges the whole value.
        c.definedSize = catalogSize(maxLength);
    }
    return c;
}

// A small scanner for "SELECT ... FROM <table> [WHERE|ORDER|GROUP|LIMIT ...]":
// the one table of a single-table query, or "" for anything else.
QString singleTableOf(const QString& sql)
{
    // Tokens outside quotes, upper-cased keywords kept as written otherwise.
    QStringList tokens;
    QString cur;
    auto flush = [&] {
        if (!cur.isEmpty())
            tokens << cur;
        cur.clear();
    };
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            flush();
            qsizetype j = i + 1;
            while (j < sql.size() && sql[j] != close)
                ++j;
            tokens << sql.mid(i, j - i + 1);
            i = j;
        } else if (c.isSpace()) {
            flush();
        } else if (c == u',' || c == u'(' || c == u')' || c == u';' || c == u'=') {
            flush();
            tokens << QString(c);
        } else {
            cur += c;
        }
    }
    flush();
    qsizetype from = -1;
    int selects = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].compare(QStringLiteral("SELECT"), Qt::CaseInsensitive) == 0)
            ++selects;
        if (tokens[i].compare(QStringLiteral("FROM"), Qt::CaseInsensitive) == 0 && from < 0)
            from = i;
    }
    if (selects != 1 || from < 0 || from + 1 >= tokens.size())
        return {};
    if (from + 2 < tokens.size()) {
        const QString next = tokens[from + 2].toUpper();
        if (next != u"WHERE" && next != u"ORDER" && next != u"GROUP" && next != u"LIMIT" && next != u";")
            return {};
    }
    QString table = tokens[from + 1];
    if (table.size() >= 2 && (table.front() == u'`' || table.front() == u'"' || table.front() == u'['))
        table = table.mid(1, table.size() - 2);
    return table;
}

}  // namespace

QtSqlBackend::QtSqlBackend(StoreInfo info)
    : ConnectionBackend(std::move(info)),
      session_(QtSqlSession::acquire(storeInfo())),
      dialect_(storeInfo().kind == StoreKind::MySql       ? Dialect::MySql
               : storeInfo().kind == StoreKind::SqlServer ? Dialect::SqlServer
                                                          : Dialect::Odbc)
{
}

QtSqlBackend::~QtSqlBackend()
{
    close();
}

void QtSqlBackend::close()
{
    endReadOnly();  // a shared session must not stay inside the scope's transaction
    session_.reset();
}

bool QtSqlBackend::isOpen() const
{
    return session_ && session_->isOpen();
}

QSqlDatabase& QtSqlBackend::db()
{
    if (!isOpen())
        raiseDataError(err::kObjectClosed, storeInfo().reportedProvider);
    return session_->database();
}

std::vector<ColumnInfo> QtSqlBackend::columns(const QString& table)
{
    if (dialect_ != Dialect::MySql)
        return ConnectionBackend::columns(table);
    // The catalog knows sizes in characters, every long-text type and each
    // column's character set; the table name compares exactly, as the server
    // does on this platform.
    const Recordset rs = execute(
        QStringLiteral("SELECT c.TABLE_NAME, c.COLUMN_NAME, c.DATA_TYPE, c.CHARACTER_MAXIMUM_LENGTH, "
                       "c.CHARACTER_SET_NAME, s.MAXLEN "
                       "FROM information_schema.COLUMNS c LEFT JOIN information_schema.CHARACTER_SETS s "
                       "ON s.CHARACTER_SET_NAME = c.CHARACTER_SET_NAME "
                       "WHERE c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = ? ORDER BY c.ORDINAL_POSITION"),
        {Variant(table)}, CursorMode::ReadOnly);
    std::vector<ColumnInfo> out;
    for (const auto& row : rs.rows()) {
        if (row[0].toString() != table)
            continue;
        out.push_back(mySqlColumn(row[1].toString(), row[2].toString(), row[3], row[4], row[5]));
    }
    if (out.empty())
        throw Failure(err::kTableNotFound, storeInfo().reportedProvider,
                      QStringLiteral("The table %1 does not exist.").arg(table));
    return out;
}

std::vector<QString>& QtSqlBackend::sessionSavepoints()
{
    if (session_)
        return session_->savepoints();
    return ConnectionBackend::sessionSavepoints();
}

void QtSqlBackend::beginReadOnly()
{
    if (readOnly_ || !sessionSavepoints().empty())
        throw Failure(err::kNotAllowedInContext, storeInfo().reportedProvider,
                      QStringLiteral("The statement cannot run read-only while a transaction is open on the store."));
    if (dialect_ == Dialect::MySql) {
        // A DDL statement commits the open transaction before it runs and
        // then runs in a transaction of the session's own mode: the session
        // is made read-only as well, so the server refuses it too.
        QSqlQuery q(db());
        // The session's sql_mode says how the server reads a statement's
        // strings and quotes; nothing run inside the scope can change it.
        if (!q.exec(QStringLiteral("SELECT @@SESSION.sql_mode")) || !q.next())
            raiseFrom(q.lastError());
        readOnlyMode_ = ReadOnlyStatement::modeOf(q.value(0).toString());
        q.finish();
        if (!q.exec(QStringLiteral("SET SESSION TRANSACTION READ ONLY")))
            raiseFrom(q.lastError());
        if (!q.exec(QStringLiteral("START TRANSACTION READ ONLY"))) {
            const QSqlError e = q.lastError();
            q.exec(QStringLiteral("SET SESSION TRANSACTION READ WRITE"));
            raiseFrom(e);
        }
    } else if (!db().transaction()) {
        const QSqlError e = db().lastError();
        throw Failure(ReadOnlyScope::kRefused, storeInfo().reportedProvider,
                      QStringLiteral("This store cannot run a statement read-only: it offers no transaction to undo it. %1")
                          .arg(e.text())
                          .trimmed());
    }
    readOnly_ = true;
}

void QtSqlBackend::endReadOnly() noexcept
{
    if (!readOnly_ || !session_)
        return;
    readOnly_ = false;
    if (dialect_ == Dialect::MySql) {
        QSqlQuery q(session_->database());
        q.exec(QStringLiteral("ROLLBACK"));
        q.exec(QStringLiteral("SET SESSION TRANSACTION READ WRITE"));
    } else {
        session_->database().rollback();
    }
}

void QtSqlBackend::raiseFrom(const QSqlError& e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.driverText();
    // ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION: the scope's refusal, said as every store says it.
    constexpr int kMySqlReadOnlyTransaction = 1792;
    if (readOnly_ && dialect_ == Dialect::MySql && e.nativeErrorCode().toInt() == kMySqlReadOnlyTransaction) {
        setNativeError(kMySqlReadOnlyTransaction);
        throw Failure(ReadOnlyScope::kRefused, storeInfo().reportedProvider, text);
    }
    // A session the server dropped is not used again: its transaction is
    // gone with it, and the pool opens a new one for the next connection.
    int native = e.nativeErrorCode().toInt();
    if (dialect_ == Dialect::MySql && session_ && QtSqlSession::isLostConnection(native)) {
        session_->markLost();
        // The server ends the connection on a statement past its
        // max_allowed_packet, answering 1153 or closing before the client
        // reads it ("Server has gone away"): a connection ended on a
        // statement that may be past the limit is ended for its size.
        if (session_->maxAllowedPacket() > 0 && statementMost_ > session_->maxAllowedPacket())
            native = kMySqlPacketTooLarge;
    }
    // A statement past the server's max_allowed_packet: the server's words,
    // then its limit and how to raise it.
    if (dialect_ == Dialect::MySql && native == kMySqlPacketTooLarge)
        text += (text.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) +
                packetLimitSaid(statementLeast_, statementMost_);
    raiseDriverError(text, native);
}

void QtSqlBackend::refuseInReadOnly(const QString& sql)
{
    if (!readOnly_ || dialect_ != Dialect::MySql)
        return;
    const QString refused = ReadOnlyStatement::mySqlRefusal(sql, readOnlyMode_);
    if (!refused.isEmpty())
        throw Failure(ReadOnlyScope::kRefused, storeInfo().reportedProvider,
                      QStringLiteral("The statement is no plain read (%1): it could set or change the state of the "
                                     "server or the session, and it is run read-only here: only a statement that "
                                     "reads rows can run.")
                          .arg(refused));
}

QString QtSqlBackend::packetLimitSaid(qint64 least, qint64 most) const
{
    const qint64 bytes = most;
    // The server rounds the variable down to a multiple of 1,024 and takes
    // at most 1 GiB: room for twice the statement, at least 1 MiB.
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 kMost = 1024 * kMiB;
    const qint64 limit = session_ ? session_->maxAllowedPacket() : 0;
    const qint64 room = std::min(kMost, std::max(kMiB, (bytes * 2 + kMiB - 1) / kMiB * kMiB));
    const QString takes = most > least ? QStringLiteral("from %1 to %2 bytes").arg(least).arg(most)
                                       : QStringLiteral("at least %1 bytes").arg(least);
    if (least >= kMost)
        return QStringLiteral("The server takes at most %1 bytes in one statement (its max_allowed_packet), and this "
                              "one takes %2: no server takes a statement past 1 GiB.")
            .arg(limit)
            .arg(takes);
    return QStringLiteral("The server takes at most %1 bytes in one statement (its max_allowed_packet), and this one "
                          "takes %2. An administrator can raise the limit: SET GLOBAL max_allowed_packet = %3 (for "
                          "connections opened afterwards), or max_allowed_packet = %4M in the [mysqld] section of the "
                          "server's configuration.")
        .arg(limit)
        .arg(takes)
        .arg(room)
        .arg(room / kMiB);
}

void QtSqlBackend::refuseOversizeStatement(const QString& sql, const std::vector<Variant>& params)
{
    statementLeast_ = statementMost_ = 0;
    if (dialect_ != Dialect::MySql || !session_ || session_->maxAllowedPacket() <= 0)
        return;
    // COM_QUERY: the command byte and the text. COM_STMT_EXECUTE: the
    // command byte, statement id, flags and iteration count, then each value
    // (at most: the null bitmap, the bound flag, two bytes of type and nine
    // of length prefix a value, thirteen for a number or a date).
    qint64 least = 0;
    qint64 most = 0;
    if (params.empty()) {
        least = most = 1 + utf8Bytes(sql);
    } else {
        const qint64 n = qint64(params.size());
        least = 10;
        most = 11 + (n + 7) / 8 + 2 * n;
        for (const Variant& v : params) {
            if (v.type() == Variant::Type::String) {
                const qint64 b = utf8Bytes(v.toString());
                least += b;
                most += b + 9;
            } else {
                most += 13;
            }
        }
    }
    statementLeast_ = least;
    statementMost_ = most;
    if (least <= session_->maxAllowedPacket())
        return;
    raiseDriverError(QStringLiteral("The statement was not sent: it is larger than the server takes. ") +
                         packetLimitSaid(least, least),
                     kMySqlPacketTooLarge);
}

void QtSqlBackend::run(QSqlQuery& q, const QString& sql, const std::vector<Variant>& params)
{
    setNativeError(0);
    refuseOversizeStatement(sql, params);
    q.setForwardOnly(true);
    bool ok;
    if (params.empty()) {
        ok = q.exec(sql);
    } else {
        if (!q.prepare(sql))
            raiseFrom(q.lastError());
        for (const Variant& v : params)
            q.addBindValue(toQt(v));
        ok = q.exec();
    }
    if (!ok)
        raiseFrom(q.lastError());
    statementLeast_ = statementMost_ = 0;  // a later failure (a commit) is not this statement's
}

Recordset QtSqlBackend::execute(const QString& sql, const std::vector<Variant>& params, CursorMode mode)
{
    refuseInReadOnly(sql);
    std::vector<FieldInfo> fields;
    std::vector<std::vector<Variant>> rows;
    {
        QSqlQuery q(db());
        run(q, sql, params);
        if (!q.isSelect()) {
            Recordset closed;  // no result columns: only the count of changed rows
            closed.setRowsAffected(std::max<qint64>(0, q.numRowsAffected()));
            return closed;
        }
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField f = rec.field(i);
            FieldInfo info;
            info.name = f.name();
            const FieldType t = typeOf(f);
            info.type = qint32(t);
            if (t == FieldType::VarChar || t == FieldType::LongVarChar) {
                // Text lengths come in bytes of the result charset; callers cut
                // values to characters.
                const int len = f.length();
                info.definedSize = len > 0 ? qint32(len / session_->bytesPerChar()) : 0;
            } else {
                info.definedSize = f.length() > 0 ? qint32(f.length()) : 0;
            }
            fields.push_back(info);
        }
        while (q.next()) {
            std::vector<Variant> row;
            row.reserve(fields.size());
            for (int i = 0; i < rec.count(); ++i)
                row.push_back(fromQt(q.value(i)));
            rows.push_back(std::move(row));
        }
        if (q.lastError().isValid())
            raiseFrom(q.lastError());
        q.finish();
    }
    TableBinding binding;
    if (mode == CursorMode::Editable)
        binding = bindingFor(sql, fields);
    Recordset rs = Recordset::fromRows(std::move(fields), std::move(rows),
                                       mode == CursorMode::Editable ? CursorType::Keyset : CursorType::Static);
    if (mode == CursorMode::Editable)
        rs.bind(shared_from_this(), binding);
    return rs;
}

TableBinding QtSqlBackend::bindingFor(const QString& sql, std::vector<FieldInfo>& fields)
{
    const QString table = singleTableOf(sql);
    const QSqlRecord columns = table.isEmpty() ? QSqlRecord() : db().record(table);
    if (columns.isEmpty())
        throw Failure(err::kNotUpdatable, storeInfo().reportedProvider,
                      QStringLiteral("The result cannot be opened for editing: it is not read from one table."));
    bool any = false;
    for (FieldInfo& f : fields) {
        for (int i = 0; i < columns.count(); ++i)
            if (columns.fieldName(i).compare(f.name, Qt::CaseInsensitive) == 0) {
                f.baseTable = table;
                f.baseColumn = columns.fieldName(i);
                any = true;
            }
    }
    if (!any)
        throw Failure(err::kNotUpdatable, storeInfo().reportedProvider,
                      QStringLiteral("The result cannot be opened for editing: none of its columns is a column of %1.")
                          .arg(table));
    TableBinding b;
    b.table = table;
    const QSqlIndex pk = db().primaryIndex(table);
    for (int i = 0; i < pk.count(); ++i)
        b.keyColumns.push_back(pk.fieldName(i));
    return b;
}

WriteResult QtSqlBackend::executeNonQuery(const QString& sql, const std::vector<Variant>& params)
{
    refuseInReadOnly(sql);
    WriteResult result;
    if (dialect_ == Dialect::MySql && !params.empty() && sql.startsWith(QLatin1String("INSERT INTO "))) {
        // Row inserts reuse the session's prepared statement: one round trip
        // per row instead of prepare, execute and close.
        db();  // 3704 when closed
        setNativeError(0);
        refuseOversizeStatement(sql, params);
        QSqlError prepareError;
        QSqlQuery* q = session_->preparedQuery(sql, &prepareError);
        if (!q)
            raiseFrom(prepareError);
        for (size_t i = 0; i < params.size(); ++i)
            q->bindValue(int(i), toQt(params[i]));
        if (!q->exec()) {
            const QSqlError e = q->lastError();
            session_->forgetPrepared(sql);
            raiseFrom(e);
        }
        statementLeast_ = statementMost_ = 0;
        result.rowsAffected = q->numRowsAffected();
        const QVariant id = q->lastInsertId();
        if (id.isValid() && !id.isNull() && id.toLongLong() != 0)
            result.lastInsertId = fromQt(id);
        q->finish();
        return result;
    }
    QSqlQuery q(db());
    run(q, sql, params);
    result.rowsAffected = q.numRowsAffected();
    const QVariant id = q.lastInsertId();
    if (id.isValid() && !id.isNull() && id.toLongLong() != 0)
        result.lastInsertId = fromQt(id);
    q.finish();
    return result;
}

void QtSqlBackend::beginSavepoint(const QString& name, int depth)
{
    // The MySQL driver's own BEGIN WORK opens a block, not a transaction,
    // under sql_mode ORACLE: START TRANSACTION is one in every mode.
    if (depth == 0 && dialect_ == Dialect::MySql) {
        ConnectionBackend::beginSavepoint(name, depth);
        return;
    }
    if (depth == 0 && dialect_ != Dialect::SqlServer) {
        if (!db().transaction())
            raiseFrom(db().lastError());
        return;
    }
    ConnectionBackend::beginSavepoint(name, depth);
}

void QtSqlBackend::releaseSavepoint(const QString& name, int depth)
{
    if (depth == 0 && dialect_ != Dialect::SqlServer) {
        if (!db().commit())
            raiseFrom(db().lastError());
        return;
    }
    ConnectionBackend::releaseSavepoint(name, depth);
}

void QtSqlBackend::rollbackToSavepoint(const QString& name, int depth)
{
    if (depth == 0 && dialect_ != Dialect::SqlServer) {
        if (!db().rollback())
            raiseFrom(db().lastError());
        return;
    }
    ConnectionBackend::rollbackToSavepoint(name, depth);
}

}  // namespace db
