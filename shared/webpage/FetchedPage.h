// What an HTTP response brought for a page: the body's bytes, the value of
// its Content-Type header, the address the page finally came from and the
// answer's status. Read the same way by the document loader and by the
// editor's browser when it fetches a page's bytes again.
//
// An answer of status 400 and above is an error answer (failure() says so).
// The document loader keeps its body as the document all the same, as
// browsers show error pages, and a run reads what it holds; the editor's
// read of a page it shows takes it as the page's failure instead.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/runtime/Export.h"

class HttpWebResponse;

class GM_EXPORT FetchedPage {
public:
    // requested stands in for the final address when the response names none.
    static FetchedPage fromResponse(HttpWebResponse& response, const QString& requested);

    // "The server answered 503 Service Unavailable." for a status of 400 and
    // above; "" below. A status HTTP names is said with its own name; any
    // other with the server's reason phrase, its blanks simplified, cut to
    // kMostReasonUnits units (a server writes what it likes there), or with
    // none.
    static QString errorAnswerText(qint32 status, const QString& reasonPhrase);
    static constexpr qsizetype kMostReasonUnits = 64;

    // errorAnswerText of this answer.
    QString failure() const { return errorAnswerText(status, reasonPhrase); }

    QByteArray body;
    QString contentType;
    QString finalUrl;
    qint32 status = 0;     // 0 when no status line was read
    QString reasonPhrase;  // as the server wrote it after the status
};
