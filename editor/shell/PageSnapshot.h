// What the explorer reads of the page a browser shows: its address, content
// type and the document's markup at the moment it was taken.
#pragma once

#include <QString>

struct PageSnapshot {
    QString url;
    QString contentType;
    QString html;

    bool isHtml() const
    {
        return contentType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0 ||
               contentType.compare(QLatin1String("application/xhtml+xml"), Qt::CaseInsensitive) == 0;
    }
};
