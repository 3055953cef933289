// The fallback mail route: hands subject, text and recipients to the
// desktop's mail composer as a mailto: address. Attachments cannot travel
// that way; each one left out is traced.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/runtime/Export.h"

class GM_EXPORT EmailOutlookExpress {
public:
    // 0 when the composer took the message, else 2 (general failure).
    qint32 SendMailWithOE(const QString& strSubject, const QString& strMessage, const QStringList& aRecips,
                          const QStringList& aFiles);
};
