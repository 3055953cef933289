// One column of a stored table as output stores describe it (see
// Connection::columns): its name, type code and defined size, whether it
// holds numbers, and how the store measures a value against its size, so a
// writer can cut text to the column and refuse text a numeric column would
// not take. Long text without a limit (LONGTEXT, VARCHAR(Max), SQLite TEXT)
// reports the defined size INT32_MAX. Value type.
#pragma once

#include <QString>
#include <limits>

#include "platform/data/FieldInfo.h"
#include "platform/runtime/Export.h"

namespace db {

// How a store counts a value against a column's defined size.
enum class SizeUnit : quint8 {
    Never,        // numbers, dates, truth values, member lists: the store converts or refuses them, never cut
    Utf16Units,   // UTF-16 units
    CodePoints,   // characters, a letter beyond the BMP counting one (MySQL and MariaDB CHAR, VARCHAR)
    Utf8Bytes,    // bytes of the value's UTF-8 (a utf8mb4 or utf8mb3 TEXT, a BLOB)
    Utf16Bytes,   // two bytes per UTF-16 unit (utf16, ucs2)
    Utf32Bytes,   // four bytes per character
    SingleBytes,  // one byte per character (latin1 and the other one-byte sets)
};

struct GM_EXPORT ColumnInfo {
    static constexpr qint32 kUnlimited = std::numeric_limits<qint32>::max();

    QString name;  // as the table spells it
    qint32 type = qint32(FieldType::VarChar);
    qint32 definedSize = 0;  // in `unit` for text, kUnlimited for long text; the store's width otherwise
    bool numeric = false;    // integer, decimal or floating-point
    SizeUnit unit = SizeUnit::Utf16Units;

    // Whether a value may be cut to this column: text with a limit.
    bool cutsText() const { return unit != SizeUnit::Never && definedSize > 0 && definedSize < kUnlimited; }
    // The length of value as the store counts it against definedSize.
    qint64 lengthOf(const QString& value) const;
    // The longest head of value whose length is at most definedSize, never
    // ending inside a character (a surrogate pair stays whole or goes whole);
    // value itself when it fits or the column is not cut.
    QString fitted(const QString& value) const;
    // "characters" or "bytes": what lengthOf counts, for messages.
    QString unitName() const;
};

}  // namespace db
