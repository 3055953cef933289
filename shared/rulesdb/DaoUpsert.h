// The save and delete of the rules tables' data-access classes: select the
// row by its key, keep stored values where the caller passed a keep marker
// (row present) or apply the insert rules (no row), then write every listed
// column in one UPDATE or one INSERT. Values are bound, identifiers quoted.
// A save runs inside one savepoint, so a failure leaves the old row intact.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace db {
class Connection;
}

// When a stored row exists: which argument values mean "keep the stored value".
enum class Keep {
    None,            // always write the argument
    NoActionMarker,  // the text "**NoAction**", letter case counting
    EmptyLike,       // Empty, "", numeric 0 or the zero date-time
    OneOrEmptyLike,  // numeric 1, or empty-like
    NotPositive,     // a number <= 0 (Empty counts as 0)
    Negative,        // a number < 0
    // Empty-like, but only over a stored value that is not Null: an empty
    // argument cannot stand for Null, so over a stored Null it is written.
    EmptyLikeNotNull,
};

// When no row exists: which argument values are stored as Null.
enum class OnInsert {
    AsGiven,
    EmptyToNull,
    NotPositiveToNull,
    NegativeToNull,
    OneOrEmptyToNull,
};

struct GM_EXPORT ColumnValue {
    QString column;
    Variant value;
    Keep keep = Keep::None;
    OnInsert onInsert = OnInsert::AsGiven;
};

class GM_EXPORT DaoUpsert {
public:
    // The keep marker of the definition tables' text columns.
    static QString noActionMarker();  // "**NoAction**"

    // Writes the row of table whose keyColumns hold keyValues and returns its
    // returnColumn read back (Empty when returnColumn is ""). Null is never
    // empty; True (-1) is not the number 1.
    static Variant save(db::Connection& conn, const QString& table, const QStringList& keyColumns,
                        const std::vector<Variant>& keyValues, std::vector<ColumnValue> columns,
                        const QString& returnColumn);
    // Deletes the row; false when there was none.
    static bool remove(db::Connection& conn, const QString& table, const QStringList& keyColumns,
                       const std::vector<Variant>& keyValues);

    // The rules, exposed for the data-access classes that apply them to
    // values they write themselves. keeps() judges the argument alone;
    // keepsStored() also sees the stored value (EmptyLikeNotNull needs it).
    static bool keeps(Keep rule, const Variant& value);
    static bool keepsStored(Keep rule, const Variant& value, const Variant& stored);
    static bool insertsNull(OnInsert rule, const Variant& value);
};
