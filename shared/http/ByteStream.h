// A byte stream in memory: bytes are written and read at a position, which
// a writer leaves at the end of what it wrote. The response body is handed
// out as one.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class GM_EXPORT ByteStream : public IObject {
public:
    QString typeName() const override { return QStringLiteral("ByteStream"); }

    // Writes at the position (overwriting, then extending) and moves past the bytes.
    void write(const QByteArray& bytes);
    // Up to n bytes from the position on; the position moves past them.
    QByteArray read(qint64 n);
    qint64 position() const { return position_; }
    // Raises 5 outside 0..size().
    void setPosition(qint64 p);
    qint64 size() const { return data_.size(); }

private:
    QByteArray data_;
    qint64 position_ = 0;  // 0..size()
};
