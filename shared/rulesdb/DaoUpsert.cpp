/*
 * Saves or deletes one row of a table chosen by its key columns. DaoUpsert::save looks for the row
 * first, since its existence decides which rules apply: keep rules swap an argument for the stored
 * value, insert rules swap it for Null. It then writes the adjusted values in one statement and
 * reads a column back under the row's final key. The rule functions are pure tests on values and
 * can be called without a connection. The caller supplies the connection, and save works within a
 * savepoint on it.
 */
#include "shared/rulesdb/DaoUpsert.h"

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"

namespace {

// The value as a number for the sign rules: Empty counts as 0, numeric text
// counts by its value; Null, dates and other texts are no number.
bool asNumber(const Variant& v, double* out)
{
    switch (v.type()) {
    case Variant::Type::Empty:
        *out = 0;
        return true;
    case Variant::Type::Boolean:
    case Variant::Type::Int16:
    case Variant::Type::Int32:
    case Variant::Type::Double:
        *out = v.toDouble();
        return true;
    // Text takes part in the sign rules when it parses: "-3" counts as negative, while "abc" is no
    // number.
    case Variant::Type::String:
        return rt::parseNumber(v.toString(), out);
    // A type not listed above, Null among them, makes both sign rules answer false, so such a
    // value is written and not taken as "not given".
    default:
        return false;
    }
}

bool isNumberOne(const Variant& v) { return v.isNumber() && v.toDouble() == 1.0; }

bool notPositive(const Variant& v)
{
    double d = 0;
    return asNumber(v, &d) && d <= 0;
}

bool negative(const Variant& v)
{
    double d = 0;
    return asNumber(v, &d) && d < 0;
}

// Builds one condition per key column, such as " WHERE a = ? AND b = ?" for a and b (each quoted).
// The placeholders follow the order of keyColumns, so the key values must be bound in that same
// order.
QString whereClause(const db::Connection& conn, const QStringList& keyColumns)
{
    QString where;
    for (const QString& k : keyColumns) {
        where += where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        where += conn.quoteIdentifier(k) + QStringLiteral(" = ?");
    }
    return where;
}

// An empty key list would yield no WHERE clause, and the UPDATE or DELETE would then reach the
// whole table. A count mismatch would leave placeholders and values out of step.
void checkKeys(const QStringList& keyColumns, const std::vector<Variant>& keyValues)
{
    if (keyColumns.isEmpty() || qsizetype(keyValues.size()) != keyColumns.size())
        db::raiseDataError(db::err::kWrongArguments, QStringLiteral("DaoUpsert"));
}

}  // namespace

QString DaoUpsert::noActionMarker() { return QStringLiteral("**NoAction**"); }

bool DaoUpsert::keeps(Keep rule, const Variant& value)
{
    switch (rule) {
    case Keep::None:
        return false;
    case Keep::NoActionMarker:
        return value.isString() && value.toString() == noActionMarker();
    case Keep::EmptyLike:
        return value.isEmptyLike();
    case Keep::OneOrEmptyLike:
        return isNumberOne(value) || value.isEmptyLike();
    case Keep::NotPositive:
        return notPositive(value);
    case Keep::Negative:
        return negative(value);
    // Judges the argument alone; the part about a stored Null is decided in keepsStored.
    case Keep::EmptyLikeNotNull:
        return value.isEmptyLike();
    }
    return false;
}

// An example for EmptyLikeNotNull: an argument of "" keeps a stored "abc", but over a stored Null
// it is written as "".
bool DaoUpsert::keepsStored(Keep rule, const Variant& value, const Variant& stored)
{
    if (rule == Keep::EmptyLikeNotNull && stored.isNull())
        return false;
    return keeps(rule, value);
}

bool DaoUpsert::insertsNull(OnInsert rule, const Variant& value)
{
    switch (rule) {
    case OnInsert::AsGiven:
        return false;
    case OnInsert::EmptyToNull:
        return value.isEmptyLike();
    case OnInsert::NotPositiveToNull:
        return notPositive(value);
    case OnInsert::NegativeToNull:
        return negative(value);
    case OnInsert::OneOrEmptyToNull:
        return isNumberOne(value) || value.isEmptyLike();
    }
    return false;
}

Variant DaoUpsert::save(db::Connection& conn, const QString& table, const QStringList& keyColumns,
                        const std::vector<Variant>& keyValues, std::vector<ColumnValue> columns,
                        const QString& returnColumn)
{
    checkKeys(keyColumns, keyValues);
    const QString quotedTable = conn.quoteIdentifier(table);
    const QString where = whereClause(conn, keyColumns);

    // The savepoint opens before the lookup and is released after the read-back, so a failure in
    // any step in between undoes the write too.
    conn.savepoint();
    try {
        db::Recordset current = conn.execute(QStringLiteral("SELECT * FROM ") + quotedTable + where, keyValues);
        const bool rowExists = !(current.bof() && current.eof());
        for (ColumnValue& c : columns) {
            if (rowExists) {
                // The argument is tested first, so the stored value is fetched just for columns
                // that may keep it. A kept column stays in the UPDATE and is written with its own
                // stored value.
                if (keeps(c.keep, c.value)) {
                    const Variant stored = current.value(c.column);
                    if (keepsStored(c.keep, c.value, stored))
                        c.value = stored;
                }
            } else if (insertsNull(c.onInsert, c.value)) {
                c.value = Variant::null();
            }
        }

        // The key the row has after the write: a listed key column may carry it.
        std::vector<Variant> finalKey = keyValues;
        // Runs after the keep rules, so it sees the values really written. If the key is id = 5
        // and the listed id is 7, the UPDATE still searches for 5, but the read-back must search
        // for 7. Column names are compared without letter case.
        for (qsizetype k = 0; k < keyColumns.size(); ++k) {
            for (const ColumnValue& c : columns) {
                if (c.column.compare(keyColumns[k], Qt::CaseInsensitive) == 0)
                    finalKey[size_t(k)] = c.value;
            }
        }

        std::vector<Variant> params;
        if (rowExists) {
            // With no listed columns an existing row needs no UPDATE, and a SET clause with
            // nothing in it would not be valid SQL.
            if (!columns.empty()) {
                QString sets;
                for (const ColumnValue& c : columns) {
                    if (!sets.isEmpty())
                        sets += QStringLiteral(", ");
                    sets += conn.quoteIdentifier(c.column) + QStringLiteral(" = ?");
                    params.push_back(c.value);
                }
                // The SET placeholders stand before those of WHERE, so the old key values go last.
                params.insert(params.end(), keyValues.begin(), keyValues.end());
                conn.executeNonQuery(QStringLiteral("UPDATE ") + quotedTable + QStringLiteral(" SET ") + sets + where,
                                     params);
            }
        } else {
            QString names;
            QString marks;
            // Extends the name list, the placeholder list and the parameters together, which keeps
            // the three in the same order.
            auto addColumn = [&](const QString& name, const Variant& value) {
                if (!names.isEmpty()) {
                    names += QStringLiteral(", ");
                    marks += QStringLiteral(", ");
                }
                names += conn.quoteIdentifier(name);
                marks += QLatin1Char('?');
                params.push_back(value);
            };
            // A key column the caller did not list is added from keyValues, or the new row would
            // lack its key. A listed one is skipped here, since naming a column twice makes the
            // INSERT fail.
            for (qsizetype k = 0; k < keyColumns.size(); ++k) {
                bool listed = false;
                for (const ColumnValue& c : columns)
                    listed = listed || c.column.compare(keyColumns[k], Qt::CaseInsensitive) == 0;
                if (!listed)
                    addColumn(keyColumns[k], keyValues[size_t(k)]);
            }
            for (const ColumnValue& c : columns)
                addColumn(c.column, c.value);
            conn.executeNonQuery(QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") + names
                                     + QStringLiteral(") VALUES (") + marks + QLatin1Char(')'),
                                 params);
        }

        Variant result;
        if (!returnColumn.isEmpty()) {
            db::Recordset written = conn.execute(QStringLiteral("SELECT ") + conn.quoteIdentifier(returnColumn)
                                                     + QStringLiteral(" FROM ") + quotedTable + where,
                                                 finalKey);
            result = written.value(0);
        }
        conn.release();
        return result;
    } catch (...) {
        // A failing rollback is swallowed so that the rethrow below still passes on the error that
        // caused it.
        try {
            conn.rollbackTo();
        } catch (...) {
        }
        throw;
    }
}

// Needs no savepoint of its own, being a single statement; the affected row count tells whether a
// row matched.
bool DaoUpsert::remove(db::Connection& conn, const QString& table, const QStringList& keyColumns,
                       const std::vector<Variant>& keyValues)
{
    checkKeys(keyColumns, keyValues);
    return conn.executeNonQuery(QStringLiteral("DELETE FROM ") + conn.quoteIdentifier(table)
                                    + whereClause(conn, keyColumns),
                                keyValues)
           > 0;
}
