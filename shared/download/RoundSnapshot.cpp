/*
 * Boils a recordset's rows down to a set of text keys, so row order and repeated rows make no
 * difference when two snapshots are compared.
 */
#include "shared/download/RoundSnapshot.h"

RoundSnapshot::RoundSnapshot(const db::Recordset& rows)
{
    // A closed recordset gives an empty set, equal to that of a batch without rows.
    if (!rows.isOpen())
        return;
    const qint32 id = rows.fieldIndex(QStringLiteral("doc_id"));
    const qint32 code = rows.fieldIndex(QStringLiteral("copy_completion_code"));
    const qint32 tries = rows.fieldIndex(QStringLiteral("copy_try_count"));
    const auto text = [](const std::vector<Variant>& row, qint32 index) {
        if (index < 0 || row[size_t(index)].isNull() || row[size_t(index)].isEmpty())
            return QString();
        return row[size_t(index)].toString();
    };
    for (const auto& row : rows.rows())
        keys_.insert(text(row, id) + QChar(0) + text(row, code) + QChar(0) + text(row, tries));
}
