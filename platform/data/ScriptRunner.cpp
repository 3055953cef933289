/*
 * Splits a script at its GO lines and runs the batches in order between one savepoint and its
 * release. The overloads that take a database name turn it into a one-entry placeholder list and
 * call the list overloads. The text is split completely before the savepoint is opened.
 */
#include "platform/data/ScriptRunner.h"

#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {
ScriptRunner::Placeholders dbNameOnly(const QString& dbName)
{
    return {{QStringLiteral("***DBName***"), dbName}};
}
}  // namespace

std::vector<QString> ScriptRunner::batches(const QString& scriptText, const QString& dbName)
{
    return batches(scriptText, dbNameOnly(dbName));
}

void ScriptRunner::run(Connection& conn, const QString& scriptText, const QString& dbName)
{
    run(conn, scriptText, dbNameOnly(dbName));
}

std::vector<QString> ScriptRunner::batches(const QString& scriptText, const Placeholders& placeholders)
{
    QString text = scriptText;
    // Each replacement works on the result of the one before it, so a later placeholder also
    // matches text that an earlier value brought in.
    for (const auto& [placeholder, value] : placeholders) {
        if (!placeholder.isEmpty())
            text.replace(placeholder, value, Qt::CaseInsensitive);
    }
    std::vector<QString> out;
    QString current;
    auto flush = [&] {
        if (!current.trimmed().isEmpty())
            out.push_back(current);
        current.clear();
    };
    for (const QString& line : text.split(u'\n')) {
        // trimmed() also takes off a '\r', so scripts with Windows line ends split the same way.
        if (line.trimmed().compare(QStringLiteral("GO"), Qt::CaseInsensitive) == 0) {
            flush();
            continue;
        }
        current += line;
        current += u'\n';
    }
    flush();
    return out;
}

void ScriptRunner::run(Connection& conn, const QString& scriptText, const Placeholders& placeholders)
{
    const std::vector<QString> parts = batches(scriptText, placeholders);
    conn.savepoint();
    size_t n = 0;
    try {
        for (n = 0; n < parts.size(); ++n)
            conn.executeScript(parts[n]);
    } catch (const Failure& f) {
        // A failing rollback is swallowed so that the batch's own error is the one raised.
        try {
            conn.rollbackTo();
        } catch (...) {
        }
        throw Failure(err::kDriver, QStringLiteral("ScriptRunner"),
                      QStringLiteral("Batch %1 of the script failed: %2").arg(n + 1).arg(f.description()));
    }
    conn.release();
}

}  // namespace db
