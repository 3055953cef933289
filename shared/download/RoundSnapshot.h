// The state of a batch of run rows as a round sees it: the set of (doc_id,
// copy_completion_code, copy_try_count). Two equal snapshots before and
// after a round mean the round changed nothing, so repeating it would run
// for ever. Reads the recordset's rows without moving its cursor.
#pragma once

#include <QSet>
#include <QString>

#include "platform/data/Recordset.h"

class RoundSnapshot {
public:
    explicit RoundSnapshot(const db::Recordset& rows);
    bool operator==(const RoundSnapshot& other) const { return keys_ == other.keys_; }

private:
    QSet<QString> keys_;  // doc_id NUL code NUL tries ("" for Null)
};
