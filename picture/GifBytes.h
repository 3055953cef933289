// Checked, 1-based access to the bytes of a picture, a stored picture or a
// colour table: every read beyond the ends gives "no byte" instead of
// touching memory, and writes beyond the ends are dropped. Positions are
// 64-bit so that a position plus a length never wraps before it is compared.
#pragma once

#include <QByteArray>
#include <optional>

#include "platform/runtime/Export.h"

class GM_EXPORT GifBytes {
public:
    GifBytes() = default;
    explicit GifBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}

    qint64 size() const { return bytes_.size(); }
    bool has(qint64 pos) const { return pos >= 1 && pos <= size(); }
    // True when every position from first to last exists (an empty range does).
    bool hasRange(qint64 first, qint64 last) const { return last < first || (has(first) && has(last)); }
    std::optional<quint8> at(qint64 pos) const {
        if (!has(pos))
            return std::nullopt;
        return quint8(bytes_[qsizetype(pos - 1)]);
    }
    // The byte at pos, 0 when there is none (for callers that checked the range).
    quint8 byte(qint64 pos) const { return has(pos) ? quint8(bytes_[qsizetype(pos - 1)]) : 0; }
    // Little-endian unsigned 16-bit number at pos and pos+1; 0 when cut off.
    quint16 u16(qint64 pos) const { return quint16(byte(pos) | (byte(pos + 1) << 8)); }
    bool set(qint64 pos, quint8 value) {
        if (!has(pos))
            return false;
        bytes_[qsizetype(pos - 1)] = char(value);
        return true;
    }
    // Bytes first..last (clipped to what exists).
    QByteArray range(qint64 first, qint64 last) const;
    const QByteArray& data() const { return bytes_; }

private:
    QByteArray bytes_;
};
