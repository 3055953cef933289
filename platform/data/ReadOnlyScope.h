// A promise over one open Connection: while a ReadOnlyScope lives, no
// statement run on that connection changes its store. SQLite files, the
// system's own server and workbooks refuse, before it runs, any statement
// that could change the file or the shared handle (kRefused); MySQL/MariaDB
// run inside a READ ONLY transaction, so the server refuses every row
// change (said as kRefused as well), and are sent only statements that read
// and set no state (ReadOnlyStatement, reading them in the session's
// sql_mode, asked as the scope begins); other ODBC stores run inside a
// transaction that is rolled back when the scope ends. A store that can
// promise none of these refuses the scope itself. Used by the SQL tool's
// exports. One thread; the scope keeps the backend alive until it ends.
#pragma once

#include <QtGlobal>
#include <memory>

#include "platform/runtime/Export.h"

namespace db {

class Connection;
class ConnectionBackend;

class GM_EXPORT ReadOnlyScope {
public:
    // "Cannot update. Database or object is read-only."
    static constexpr qint32 kRefused = 3027;

    // Raises kRefused for a store that cannot run read-only, 3219 while a
    // server session has a transaction of its own open, 3704 when closed.
    explicit ReadOnlyScope(Connection& conn);
    ~ReadOnlyScope();
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

private:
    std::shared_ptr<ConnectionBackend> backend_;
};

}  // namespace db
