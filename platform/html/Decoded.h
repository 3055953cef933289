// Turning the bytes of a page into text: the byte-order mark, the
// Content-Type charset, a <meta> found by the standard prescan, valid UTF-8,
// then Windows-1252, the first rule that applies deciding. The same rules
// serve pages fetched over HTTP and pages read from files, so both sides of
// the system see the same characters.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/runtime/Export.h"

namespace html {

struct Decoded {
    QString text;      // without the byte-order mark
    QString encoding;  // "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252" or the label used
    enum class By { Bom, ContentType, Meta, Utf8, Fallback } by = By::Fallback;
    // The bytes themselves when they are exactly the UTF-8 of text (valid
    // UTF-8 without a byte-order mark); empty otherwise. The parser reads
    // them in place of encoding text again.
    QByteArray utf8;
};

GM_EXPORT Decoded decodeDocument(const QByteArray& bytes, const QString& contentType = {});

// The charset parameter of a Content-Type value, unquoted; "" when absent.
GM_EXPORT QString contentTypeCharset(const QString& contentType);

// The label named by a <meta> in the first 1,024 bytes (the HTML prescan),
// already mapped as the prescan maps it (UTF-16 to UTF-8, x-user-defined to
// windows-1252); "" when none is found.
GM_EXPORT QString prescanMetaCharset(const QByteArray& bytes);

// A text file: byte-order mark, else valid UTF-8, else Windows-1252. Raises 53
// when the file is missing, 75 when it is no regular file or cannot be read,
// 7 when it is larger than fileSizeCap().
GM_EXPORT QString readTextFile(const QString& path);

// The largest file readTextFile and HtmlDocument::fromFile read (64 MiB);
// tests lower it. A value <= 0 restores the default.
GM_EXPORT qint64 fileSizeCap();
GM_EXPORT void setFileSizeCap(qint64 bytes);

// Reads a regular file of at most fileSizeCap() bytes. Returns 0 and fills
// bytes, or the runtime error number (53, 75 or 7) it would raise.
GM_EXPORT qint32 readRegularFile(const QString& path, QByteArray& bytes);

}  // namespace html
