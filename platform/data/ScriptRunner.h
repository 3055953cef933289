// Runs a database script of GO-separated batches (the rules schema and base
// data) on a connection: placeholders (any case) are replaced by their values
// before the text is split, "***DBName***" by the database name unless the
// caller gives its own list; every batch runs in order inside one transaction, and any failure rolls
// everything back and raises with the batch number.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "platform/data/Connection.h"
#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT ScriptRunner {
public:
    // Placeholder text -> value, replaced in list order.
    using Placeholders = std::vector<std::pair<QString, QString>>;

    // A failing batch raises -2147467259, source "ScriptRunner", description
    // "Batch <n> of the script failed: <driver text>" (n counts from 1);
    // nothing of the script stays.
    static void run(Connection& conn, const QString& scriptText,
                    const QString& dbName = QStringLiteral("TallowindDB"));
    // The batches: the text between lines holding only "GO" (any case, blanks
    // around), placeholders replaced; blank batches dropped.
    static std::vector<QString> batches(const QString& scriptText,
                                        const QString& dbName = QStringLiteral("TallowindDB"));
    static void run(Connection& conn, const QString& scriptText, const Placeholders& placeholders);
    static std::vector<QString> batches(const QString& scriptText, const Placeholders& placeholders);
};

}  // namespace db
