/*
 * Keeps the position within 0..size(): write() grows the buffer only when it passes the end (4
 * bytes at position 8 of 10 make 12), and read() returns fewer bytes there.
 */
#include "shared/http/ByteStream.h"

#include "platform/runtime/Failure.h"

void ByteStream::write(const QByteArray& bytes)
{
    const qint64 end = position_ + bytes.size();
    if (end > data_.size())
        data_.resize(end);
    std::copy(bytes.begin(), bytes.end(), data_.begin() + position_);
    position_ = end;
}

QByteArray ByteStream::read(qint64 n)
{
    const QByteArray bytes = data_.mid(position_, qMax<qint64>(0, n));
    position_ += bytes.size();
    return bytes;
}

void ByteStream::setPosition(qint64 p)
{
    if (p < 0 || p > data_.size())
        raiseRuntime(5, QStringLiteral("ByteStream"));
    position_ = p;
}
