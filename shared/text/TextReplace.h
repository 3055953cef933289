// Replacing every occurrence of a text in one linear pass: the same matches,
// left to right and never rescanning what was put in, as QString::replace,
// whose cost grows with the square of the hits when the two texts differ in
// length. The cleanses, the text filters and the entity decoding run it on
// whole pages.
#pragma once

#include <QString>
#include <QStringView>

#include "platform/runtime/Export.h"

// text with each occurrence of find replaced by with; an empty find, or a
// text without find, gives text itself.
GM_EXPORT QString replaceAll(const QString& text, QStringView find, QStringView with,
                             Qt::CaseSensitivity cs = Qt::CaseSensitive);
