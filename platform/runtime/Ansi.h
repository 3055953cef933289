// The one code page of the system, Windows-1252, for the few places that
// need bytes (URL escaping, byte-exact records). Every byte has a character:
// the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) stand for the C1 controls of the same value, so bytes round-trip.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QtGlobal>

#include "platform/runtime/Export.h"

// The byte for a UTF-16 unit; 63 ('?') for anything the code page cannot
// hold (no best-fit: 'Ā' is '?', not 'A'). Surrogates give one '?' each.
GM_EXPORT quint8 ansiCode(QChar c);
GM_EXPORT QChar ansiChar(quint8 code);

// One byte per UTF-16 unit and back.
GM_EXPORT QByteArray toAnsi(const QString& text);
GM_EXPORT QString fromAnsi(const QByteArray& bytes);
