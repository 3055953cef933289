// What an HTTP response brought for a page: the body's bytes, the value of
// its Content-Type header and the address the page finally came from. Read
// the same way by the document loader and by the editor's browser when it
// fetches a page's bytes again.
#pragma once

#include <QByteArray>
#include <QString>

class HttpWebResponse;

class FetchedPage {
public:
    // requested stands in for the final address when the response names none.
    static FetchedPage fromResponse(HttpWebResponse& response, const QString& requested);

    QByteArray body;
    QString contentType;
    QString finalUrl;
};
