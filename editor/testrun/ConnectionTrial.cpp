/*
 * Opens and closes a connection once and turns the outcome, including a thrown failure, into a
 * plain result object.
 */
#include "editor/testrun/ConnectionTrial.h"

#include <QApplication>

#include <exception>

#include "editor/shell/WaitCursor.h"
#include "platform/data/Connection.h"
#include "platform/runtime/Failure.h"

namespace {

QString firstLine(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == u'\r' || text.at(i) == u'\n')
            return text.left(i);
    return text;
}

}  // namespace

ConnectionTrial ConnectionTrial::run(const std::function<QString()>& cnStr, int timeoutSeconds)
{
    ConnectionTrial trial;
    try {
        WaitCursor busy;
        db::Connection conn;
        // cnStr() is called inside the try block, so an error while making the string is reported
        // like a failed open. Success is recorded only after close() has returned as well.
        conn.open(cnStr(), db::OpenOptions{timeoutSeconds});
        conn.close();
        trial.succeeded = true;
    } catch (const Failure& f) {
        trial.number = f.number();
        trial.message = firstLine(f.description());
    } catch (const std::exception& e) {
        trial.message = firstLine(QString::fromUtf8(e.what()));
    }
    return trial;
}
