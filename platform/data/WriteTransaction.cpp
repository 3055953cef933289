/*
 * Pairs a savepoint with a BEGIN IMMEDIATE where no transaction is running yet, and ends the
 * savepoint first, then the transaction if began_ says it belongs to this object.
 */
#include "platform/data/WriteTransaction.h"

namespace db {

WriteTransaction::WriteTransaction(Connection& conn) : conn_(conn)
{
    if (!conn_.inTransaction() && conn_.dialect() == Dialect::Sqlite) {
        conn_.executeNonQuery(QStringLiteral("BEGIN IMMEDIATE"));
        began_ = true;
    }
    // When a constructor throws, the destructor does not run, so a transaction begun above has to
    // be ended here.
    try {
        conn_.savepoint();
    } catch (...) {
        if (began_)
            conn_.executeNonQuery(QStringLiteral("ROLLBACK"));
        throw;
    }
    open_ = true;
}

WriteTransaction::~WriteTransaction()
{
    if (open_) {
        try {
            rollback();
        } catch (...) {
        }
    }
}

void WriteTransaction::commit()
{
    if (!open_)
        return;
    open_ = false;
    conn_.release();
    if (began_)
        conn_.executeNonQuery(QStringLiteral("COMMIT"));
}

void WriteTransaction::rollback()
{
    if (!open_)
        return;
    open_ = false;
    try {
        conn_.rollbackTo();
    } catch (...) {
        if (began_)
            conn_.executeNonQuery(QStringLiteral("ROLLBACK"));
        throw;
    }
    if (began_)
        conn_.executeNonQuery(QStringLiteral("ROLLBACK"));
}

}  // namespace db
