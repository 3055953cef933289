// Hands one message with one attachment to the desktop's mail composer
// through xdg-email; when that fails, falls back to a mailto: address
// without the attachment (EmailOutlookExpress); a recipient that begins
// with '-' would be read as an option, so it takes the mailto: way at once.
// The user sends the message from the composer. Holds no state.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT EmailClient {
public:
    static constexpr qint32 kBothClientsFailed = 42205255;

    // True when xdg-email is on the PATH. Never raises.
    bool IsMAPIInstalled();
    // Body comes back with " " CR LF CR LF and eight blanks appended.
    // FileName and HWnd are not used. Raises kBothClientsFailed when neither
    // route took the message.
    void SendEmailWithAttachment(const QString& Recipient, QString& Body, const QString& Subject,
                                 const QString& FilePath, const QString& FileName, qint32& HWnd);

    // How long the composer may run before it counts as holding the message
    // (default 30,000 ms; <= 0 restores it).
    static void setSendLimitForTests(int ms);
};
