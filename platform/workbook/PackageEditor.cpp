/*
 * Turns an .xlsx package into a changed copy: PackageEditor reads the base archive's content types
 * and workbook relationships, gathers replaced, removed and added parts in memory or temporary
 * files, and write() merges them with the untouched entries into a new zip. Long parts are read
 * through PartReading, which records where elements begin and end as Spans; edits are then spliced
 * in at those places, or stretches of the old part copied through PartText. Positions are UTF-16
 * units over text but bytes past the byte-order mark over UTF-8, so a Span belongs to the form it
 * was taken from. A part's bytes must stay alive until zip_close has read them.
 */
#include "platform/workbook/PackageEditor.h"

#include <zip.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace wb::parts {

// ---- A part's bytes ----

struct PartBytes::File {
    // The descriptor is closed with the last shared_ptr to this File. A SpilledSource holds one
    // too, so the file outlives the PartBytes if libzip still needs it.
    int fd = -1;
    qint64 size = 0;
    QString failure;  // the first write that failed; the part is then lost
    ~File()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

PartBytes::PartBytes(QByteArray bytes) : held_(std::move(bytes)) {}

// Bytes gather in held_ and go to a file in folder each time they reach kHeldBytes. From the first
// spill on the part is, in order, head_, the file, held_; before it held_ is the whole part.
PartBytes::PartBytes(const QString& folder) : held_(""), folder_(folder), spills_(true) {}

void PartBytes::append(QByteArrayView bytes)
{
    held_.append(bytes);
    if (spills_ && held_.size() >= kHeldBytes)
        spill();
}

void PartBytes::append(QStringView text)
{
    // In chunks, so a long text is never held twice whole.
    constexpr qsizetype kChunk = 1 << 16;
    for (qsizetype at = 0; at < text.size(); at += kChunk) {
        qsizetype n = std::min(kChunk, text.size() - at);
        // Half a surrogate pair has no UTF-8 form, so cutting between the halves would spoil the
        // character. If unit 65535 is a high surrogate, this chunk takes 65537 units, and the
        // extra step of at below starts the next one at 65537 rather than 65536.
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
            ++n;  // a pair stays whole
        append(QByteArrayView(text.mid(at, n).toUtf8()));
        if (n > kChunk)
            ++at;
    }
}

// Moves held_ to the end of the file, creating the file on first use. A failure is only noted:
// held_ is emptied all the same, so memory stays bounded while the part goes on being appended to,
// and bytes(), read() or source() reports the loss later.
void PartBytes::spill()
{
    if (!file_) {
        file_ = std::make_shared<File>();
        const QByteArray folder = QFile::encodeName(folder_);
#ifdef O_TMPFILE
        // O_TMPFILE makes a file without a name, so nothing has to be deleted afterwards, even
        // after a crash. File systems that lack it refuse the open, which leads to the fallback
        // below.
        if (!folder.isEmpty())
            file_->fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (file_->fd < 0) {
            // An unnamed file in the system's temporary folder instead.
            if (FILE* f = std::tmpfile()) {
                // fclose closes the stream's own descriptor; the duplicate keeps the already
                // unnamed file open.
                file_->fd = ::dup(::fileno(f));
                std::fclose(f);
            }
        }
        if (file_->fd < 0)
            file_->failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    const char* data = held_.constData();
    qsizetype left = held_.size();
    while (left > 0 && file_->failure.isEmpty()) {
        const ssize_t n = ::write(file_->fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take fewer bytes than asked, hence the loop. A write of 0 bytes sets no
        // errno, so it is reported as a full disk instead of being tried for ever.
        if (n <= 0) {
            file_->failure = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            break;
        }
        data += n;
        left -= n;
        file_->size += n;
    }
    held_.clear();
}

// Once a file exists its start cannot be moved, so bytes put in front collect in head_. Before
// that they go into held_ and reach the file with the first spill. Repeated calls stack: the last
// bytes prepended come first.
void PartBytes::prepend(const QByteArray& bytes)
{
    if (file_)
        head_.prepend(bytes);
    else
        held_.prepend(bytes);
}

qint64 PartBytes::size() const
{
    return head_.size() + (file_ ? file_->size : 0) + held_.size();
}

namespace {

// Reads n bytes at offset at of fd into out; false on failure (errno set).
bool readAt(int fd, char* out, qint64 n, qint64 at)
{
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, size_t(n), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The file ended before n bytes came. pread sets no errno for that, and the callers
            // build their message from errno.
            if (got == 0)
                errno = EIO;
            return false;
        }
        out += got;
        n -= got;
        at += got;
    }
    return true;
}

// What libzip reads a spilled part through: its head, then its file.
struct SpilledSource {
    QByteArray head;
    std::shared_ptr<void> keep;  // the file, open while the source lives
    int fd = -1;
    qint64 fileSize = 0;
    qint64 at = 0;  // of head and file together
    zip_error_t error{};
};

// The callback libzip drives: it may open, read and close the source more than once, then frees
// it. OPEN therefore goes back to the start, and FREE is the one place a source that was handed
// over is deleted.
zip_int64_t readSpilled(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<SpilledSource*>(state);
    const qint64 total = s->head.size() + s->fileSize;
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        char* out = static_cast<char*>(data);
        // Capping len first keeps the conversion to a signed number from turning negative; past
        // the end want is 0, which libzip takes as the end. With a head of 10 bytes, a file of 90
        // and len 64, the first read copies 10 from the head and 54 from file offset 0, and
        // returns 64.
        qint64 want = std::min<qint64>(qint64(std::min<zip_uint64_t>(len, 1ull << 40)), total - s->at);
        const qint64 given = want;
        if (want > 0 && s->at < s->head.size()) {
            const qint64 n = std::min<qint64>(want, s->head.size() - s->at);
            std::memcpy(out, s->head.constData() + s->at, size_t(n));
            out += n;
            want -= n;
            s->at += n;
        }
        if (want > 0) {
            if (!readAt(s->fd, out, want, s->at - s->head.size())) {
                zip_error_set(&s->error, ZIP_ER_READ, errno);
                return -1;
            }
            s->at += want;
        }
        return given;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(total);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    // Seeking is not offered, so libzip treats this as a source to be read from front to back. The
    // list must end with -1.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace

// The whole part in one array, joined as head_, file, held_. A part that lost bytes in a spill is
// refused here rather than given short.
QByteArray PartBytes::bytes(const QString& path) const
{
    if (!file_)
        return held_;
    if (!file_->failure.isEmpty())
        failWrite(path, QStringLiteral("a part being written could not be held: %1.").arg(file_->failure));
    QByteArray all(qsizetype(size()), Qt::Uninitialized);
    std::memcpy(all.data(), head_.constData(), size_t(head_.size()));
    if (!readAt(file_->fd, all.data() + head_.size(), file_->size, 0))
        failWrite(path, QStringLiteral("a part being written could not be read again: %1.")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
    std::memcpy(all.data() + head_.size() + file_->size, held_.constData(), size_t(held_.size()));
    return all;
}

// Position at counts from the file's first byte, so head_ is not included; without a file it
// counts in held_. The caller must keep at + n within file and held_ together, as the last copy is
// not checked. With 100 bytes in the file, at 90 and n 30, ten bytes come from the file and twenty
// from the start of held_.
void PartBytes::read(qint64 at, qsizetype n, QByteArray& out, const QString& path) const
{
    out.resize(n);
    const qint64 inFile = file_ ? file_->size : 0;
    qsizetype done = 0;
    if (at < inFile) {
        if (!file_->failure.isEmpty())
            failWrite(path, QStringLiteral("a part being written could not be held: %1.").arg(file_->failure));
        done = qsizetype(std::min<qint64>(n, inFile - at));
        if (!readAt(file_->fd, out.data(), done, at))
            failWrite(path, QStringLiteral("a part being written could not be read again: %1.")
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    std::memcpy(out.data() + done, held_.constData() + (at + done - inFile), size_t(n - done));
}

// Gives libzip a source over the part, or nullptr when a spill failed or libzip could not make
// one. Neither form copies the bytes: an unspilled part is lent straight from held_, so it must
// not be changed or destroyed before the archive is closed or discarded.
zip_source_t* PartBytes::source(zip_t* archive)
{
    if (!file_)
        return zip_source_buffer(archive, held_.constData(), zip_uint64_t(held_.size()), 0);
    // What is still held goes to the file too: libzip reads the head and the file.
    if (!held_.isEmpty())
        spill();
    if (!file_->failure.isEmpty())
        return nullptr;
    auto* state = new SpilledSource;
    state->head = head_;
    state->keep = file_;
    state->fd = file_->fd;
    state->fileSize = file_->size;
    zip_error_init(&state->error);
    zip_source_t* src = zip_source_function(archive, readSpilled, state);
    // libzip did not take the state over, so its FREE command will not come and the state is
    // deleted here.
    if (!src) {
        zip_error_fini(&state->error);
        delete state;
    }
    return src;
}

namespace {

const QString kPackageRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kContentTypesNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

// Part names are compared without case throughout; this makes the keys for the maps and sets of
// names.
QString lowered(const QString& s)
{
    return s.toLower();
}

// Both lists keep the file's order, which ContentTypes::xml() writes back. A missing part is told
// by a null array and ends the reading, since without content types the archive is no package.
ContentTypes readContentTypes(const Archive& zip)
{
    ContentTypes t;
    const QString name = QStringLiteral("[Content_Types].xml");
    const QByteArray data = zip.entry(name);
    if (data.isNull())
        failRead(zip.path(), QStringLiteral("it has no part [Content_Types].xml; it is not an .xlsx workbook."));
    Xml xml(data, name, zip.path());
    while (xml.next()) {
        if (xml.isStart(QLatin1StringView("Default")))
            t.defaults.emplace_back(xml.attribute(QLatin1StringView("Extension")),
                                    xml.attribute(QLatin1StringView("ContentType")));
        else if (xml.isStart(QLatin1StringView("Override")))
            t.overrides.emplace_back(xml.attribute(QLatin1StringView("PartName")),
                                     xml.attribute(QLatin1StringView("ContentType")));
    }
    return t;
}


}  // namespace

// & < > (and in attributes " and the blanks a reader would fold) as entities.
void appendEscaped(QString& out, QStringView text, bool attribute)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1StringView("&amp;");
            break;
        case u'<':
            out += QLatin1StringView("&lt;");
            break;
        case u'>':
            out += QLatin1StringView("&gt;");
            break;
        case u'"':
            out += attribute ? QLatin1StringView("&quot;") : QLatin1StringView("\"");
            break;
        case u'\t':
            out += attribute ? QLatin1StringView("&#9;") : QLatin1StringView("\t");
            break;
        case u'\n':
            out += attribute ? QLatin1StringView("&#10;") : QLatin1StringView("\n");
            break;
        case u'\r':
            // Escaped in text as well as in attributes: an XML reader turns a bare carriage return
            // into a line feed, so the character would not survive being read again.
            out += QLatin1StringView("&#13;");
            break;
        default:
            out += c;
        }
    }
}

QString escaped(QStringView text, bool attribute)
{
    QString out;
    out.reserve(text.size() + 8);
    appendEscaped(out, text, attribute);
    return out;
}

namespace {

[[noreturn]] void overlapping(const QString& part, const QString& path)
{
    failWrite(path, QStringLiteral("the part %1 cannot be edited: two of the changes it needs overlap. Nothing is written.")
                        .arg(part));
}

}  // namespace

// Edit positions are UTF-16 units of doc, all as it was before any edit; none has to allow for the
// shift another causes. Overlapping edits end in failWrite, as no order of applying them would be
// right.
QString spliced(const QString& doc, std::vector<Edit> edits, const QString& part, const QString& path)
{
    QString out;
    if (!TextSplice::apply(doc, std::move(edits), &out))
        overlapping(part, path);
    return out;
}

QByteArray splicedUtf8(const QString& doc, std::vector<Edit> edits, const QString& part, const QString& path)
{
    QByteArray out;
    if (!TextSplice::applyUtf8(doc, std::move(edits), &out))
        overlapping(part, path);
    return out;
}


// Follows one element while a part is streamed: call at its start token
// and at its end token.
void spanStart(Span& s, const QString& doc, Xml& xml)
{
    s.startTagEnd = xml.offset();
    // The reader stands just past the tag's ">". A raw "<" may not occur inside a tag, not even in
    // an attribute value, so the nearest one backwards opens this tag.
    s.start = doc.lastIndexOf(u'<', s.startTagEnd - 1);
    s.qualifiedName = xml.reader().qualifiedName().toString();
}

void spanEnd(Span& s, const QString& doc, Xml& xml)
{
    s.end = xml.offset();
    // For an empty-element tag the reader reports the end at the same offset as the start, and the
    // span then has no closing tag. In <c><v>5</v></c> the outer start tag ends at 3 and the
    // element at 15, so the search back from 14 finds </c> at 11.
    s.closeStart = s.end == s.startTagEnd ? s.startTagEnd : doc.lastIndexOf(u'<', s.end - 1);
}

// What a streamed part holds: where it is read again from, its first
// bytes, and what the first read found (every count past the mark).
struct PartText::Source {
    const Archive* base = nullptr;
    QString name, path;
    qsizetype size = 0;
    QByteArray head;   // the mark included
    QByteArray whole;  // read again whole, once a pass went back
    bool failed = false;
};

PartText::Cursor::~Cursor() = default;

// Keeps the bytes as they are and counts positions from past the mark, as the XML reader does.
PartText PartText::utf8(const QByteArray& bytes)
{
    PartText out;
    out.bytes_ = bytes;
    out.skip_ = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    out.overBytes_ = true;
    return out;
}

// For a part already read once as a stream and not kept: just its head stays in memory. mark is
// the length of the byte-order mark (0 or 3); head and size are given without it, so the mark is
// put back in front for comparing with the entry's raw bytes.
PartText PartText::streamed(const Archive& base, const QString& name, const QString& path, qsizetype mark,
                            qsizetype size, const QByteArray& head)
{
    PartText out;
    out.overBytes_ = true;
    out.skip_ = mark;
    out.source_ = std::make_shared<Source>();
    Source& source = *out.source_;
    source.base = &base;
    source.name = name;
    source.path = path;
    source.size = size;
    source.head = (mark > 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + head.first(std::min(head.size(), size));
    return out;
}

bool PartText::readAgainFailed() const
{
    return source_ && source_->failed;
}

qsizetype PartText::bytesSize() const
{
    return source_ ? source_->size + skip_ : bytes_.size();
}

// A streamed part is read again whole on the first call and kept. Spans found in the first read
// are useless if the entry has changed, so its length and its head are compared before any byte is
// given out.
const QByteArray& PartText::bytes() const
{
    if (!source_)
        return bytes_;
    Source& source = *source_;
    if (source.whole.isNull()) {
        QByteArray whole;
        try {
            whole = source.base->entry(source.name, true);
        } catch (...) {
            // Noted before the exception goes on, so that readAgainFailed() can tell this failure
            // from others.
            source.failed = true;
            throw;
        }
        if (whole.size() != source.size + skip_ || !whole.startsWith(source.head))
            changed();
        source.whole = whole;
    }
    return source.whole;
}

void PartText::changed() const
{
    failAgain(QStringLiteral("the part %1 changed since it was read.").arg(source_->name));
}

// Callers go on as though this does not return: readAgain() would otherwise add a read result of 0
// or -1 to its position.
void PartText::failAgain(const QString& reason) const
{
    source_->failed = true;
    failRead(source_->path, reason);
}

// Positions count from past the mark and are clamped to the part; a negative n means up to the
// end. With 100 bytes, at 90 and n 20 give the last 10. The view points into bytes this object
// holds and is good only while they are.
QByteArrayView PartText::bytesAt(qsizetype at, qsizetype n) const
{
    qsizetype size = bytesSize() - skip_;
    at = std::clamp<qsizetype>(at, 0, size);
    n = n < 0 ? size - at : std::min(n, size - at);
    // A streamed part's head answers what lies in it.
    const QByteArray& all = source_ && at + n <= source_->head.size() - skip_ ? source_->head : bytes();
    return QByteArrayView(all).sliced(skip_ + at, n);
}

// Positions and lengths are bytes when the part is held as UTF-8 and UTF-16 units otherwise. Over
// bytes both ends must lie between characters, or the decoding yields replacement characters.
QString PartText::mid(qsizetype at, qsizetype n) const
{
    if (!overBytes_)
        return text_.mid(at, n);
    return QString::fromUtf8(bytesAt(at, n));
}

// c must be ASCII: UTF-8 uses no byte below 0x80 inside a longer sequence, so a byte search finds
// the true character. On a streamed part this reads the entry whole, wherever the match lies.
qsizetype PartText::indexOf(char c, qsizetype from) const
{
    if (!overBytes_)
        return text_.indexOf(QLatin1Char(c), from);
    return QByteArrayView(bytes()).sliced(skip_).indexOf(c, from);
}

qsizetype PartText::lastIndexOf(char c, qsizetype from) const
{
    if (!overBytes_)
        return text_.lastIndexOf(QLatin1Char(c), from);
    return QByteArrayView(bytes()).sliced(skip_).lastIndexOf(c, from);
}

void PartText::appendTo(PartBytes& out, qsizetype at, qsizetype n) const
{
    if (overBytes_)
        out.append(bytesAt(at, n));
    else
        out.append(QStringView(text_).mid(at, n));
}

void PartText::appendTo(QByteArray& out, qsizetype at, qsizetype n) const
{
    if (overBytes_)
        out += bytesAt(at, n);
    else
        out += QStringView(text_).mid(at, n).toUtf8();
}

// Gives the bytes from at on to each(), in pieces, through a forward stream the caller keeps in
// cursor. Ranges asked for in rising order cost one pass and one buffer; going back falls to the
// whole copy, which then serves later calls too.
void PartText::readAgain(qsizetype at, qsizetype n, std::unique_ptr<Cursor>& cursor,
                         const std::function<void(QByteArrayView)>& each) const
{
    const Source& source = *source_;
    at = std::clamp<qsizetype>(at, 0, source.size);
    n = n < 0 ? source.size - at : std::min(n, source.size - at);
    if (n == 0)
        return;
    if (at + n <= source.head.size() - skip_ || !source.whole.isNull() || (cursor && at < cursor->at_)) {
        // In the head, or behind the pass: the bytes held, read whole once.
        each(bytesAt(at, n));
        return;
    }
    if (!cursor) {
        cursor = std::make_unique<Cursor>();
        try {
            cursor->stream_ = source.base->stream(source.name, true);
        } catch (...) {
            source_->failed = true;
            throw;
        }
        if (!cursor->stream_)
            failAgain(QStringLiteral("the part %1 is gone since it was read.").arg(source.name));
        // The stream begins with the mark, so starting at -3 or 0 makes position 0 the first byte
        // after it, as in the Spans.
        cursor->at_ = -skip_;
    }
    char buffer[1 << 16];
    while (n > 0) {
        // Bytes before at are read past; those from it given.
        const qsizetype skipping = std::max<qsizetype>(0, at - cursor->at_);
        // Going from 0 to 100000 first reads 65536 and then 34464 bytes without giving them; the
        // next read starts at 100000 and takes at most n.
        const qsizetype want = skipping > 0 ? std::min<qsizetype>(skipping, sizeof buffer)
                                            : std::min<qsizetype>(n, sizeof buffer);
        const qint64 got = cursor->stream_->read(buffer, want);
        if (got <= 0) {
            // The stream stopped short of the length the first read found. If the stream gives a
            // reason of its own, that is reported; otherwise the entry has become shorter.
            const QString refusal = refusalOf(cursor->stream_.get());
            if (!refusal.isEmpty())
                failAgain(refusal);
            changed();
        }
        const qsizetype before = cursor->at_;
        cursor->at_ += got;
        if (skipping == 0) {
            each(QByteArrayView(buffer, got));
            n -= got;
            at += got;
        } else if (cursor->at_ > at) {
            // A read may run past at only when it skips the mark.
            each(QByteArrayView(buffer + (at - before), cursor->at_ - at));
            n -= cursor->at_ - at;
            at = cursor->at_;
        }
    }
}

void PartText::appendTo(QByteArray& out, qsizetype at, qsizetype n, std::unique_ptr<Cursor>& cursor) const
{
    if (!source_)
        return appendTo(out, at, n);
    readAgain(at, n, cursor, [&](QByteArrayView bytes) { out += bytes; });
}

void PartText::appendTo(PartBytes& out, qsizetype at, qsizetype n, std::unique_ptr<Cursor>& cursor) const
{
    if (!source_)
        return appendTo(out, at, n);
    readAgain(at, n, cursor, [&](QByteArrayView bytes) { out.append(bytes); });
}

// Call once the last range is copied. The rest of the entry is read so that a refusal at its very
// end is still met, and the total must equal the size of the first read. Without a cursor nothing
// was streamed and there is nothing to compare.
void PartText::finish(std::unique_ptr<Cursor>& cursor) const
{
    if (!source_ || !cursor)
        return;
    const Source& source = *source_;
    char buffer[1 << 16];
    for (;;) {
        const qint64 got = cursor->stream_->read(buffer, sizeof buffer);
        if (got > 0) {
            cursor->at_ += got;
            continue;
        }
        if (const QString refusal = refusalOf(cursor->stream_.get()); !refusal.isEmpty())
            failAgain(refusal);
        break;
    }
    if (cursor->at_ != source.size)
        changed();
    cursor.reset();
}

// Unbuffered, so QIODevice keeps no read-ahead of its own beside held_, and read_ matches what the
// reader was given.
PartStream::PartStream(std::unique_ptr<QIODevice> entry) : entry_(std::move(entry))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

PartStream::~PartStream() = default;

QString PartStream::refusal() const
{
    return refusalOf(entry_.get());
}

// Passes the entry's bytes on while keeping a copy in held_, where PartReading looks for tags.
// held_ covers the raw positions from start_ to read_, mark included; release() moves start_ up.
// Once ended_ is set each further read gives -1.
qint64 PartStream::readData(char* data, qint64 max)
{
    if (ended_)
        return -1;
    const qint64 n = entry_->read(data, max);
    if (n <= 0) {
        ended_ = true;  // the end, or a refusal the entry keeps
        return -1;
    }
    check_.add(QByteArrayView(data, n));
    // The piece that fails the check is neither held nor counted, and the reader sees the part end
    // here.
    if (check_.failed()) {
        ended_ = true;  // read as text instead
        return -1;
    }
    if (!draining_)
        held_.append(data, n);
    else
        start_ += n;
    read_ += n;
    // A read may bring fewer than three bytes, so the mark is settled once enough have come.
    // release() drops nothing until then.
    if (!markKnown_ && (read_ >= 3 || ended_)) {
        markKnown_ = true;
        mark_ = held_.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    }
    return n;
}

// Call after the last span was taken, since the bytes held are let go. Reading on to the end lets
// check_ and the entry judge the whole part, including what the XML reader did not ask for. A
// refusal by the entry ends in failRead; the verdict of check_ is the return value.
bool PartStream::finish(const QString& path)
{
    // What is left is checked, never held.
    draining_ = true;
    start_ = read_;
    held_.clear();
    char buffer[1 << 16];
    while (read(buffer, sizeof buffer) > 0) {
    }
    if (!markKnown_) {
        markKnown_ = true;  // a part of fewer bytes than a mark has
        mark_ = 0;
    }
    if (const QString reason = refusal(); !reason.isEmpty())
        failRead(path, reason);
    return check_.finish();
}

// from and to count from past the mark, start_ and read_ from the raw start. With a mark of 3,
// start_ 1000 and read_ 5000, held(1000, 2000) is raw 1003 to 2003, which lies at 3 in held_.
// Bytes already released are left out, and the view lasts until the next read or release.
QByteArrayView PartStream::held(qsizetype from, qsizetype to) const
{
    from = std::max(from + mark_, start_);
    to = std::clamp(to + mark_, from, read_);
    return QByteArrayView(held_).sliced(from - start_, to - from);
}

void PartStream::release(qsizetype before)
{
    if (!markKnown_)
        return;
    // keep_ is a floor the caller can set: bytes from there on stay, however far the reader has
    // got.
    const qsizetype until = std::min(before, keep_) + mark_;
    if (until <= start_)
        return;
    // Dropped in halves, so the bytes held move a bounded number of times.
    const qsizetype drop = std::min(until, read_) - start_;
    // With 100 KB held, 40 KB to drop wait, while 60 KB are removed at once. From 1 MB on they are
    // removed whatever the share, which bounds what is kept for nothing.
    if (drop * 2 < held_.size() && drop < (1 << 20))
        return;
    held_.remove(0, drop);
    start_ += drop;
}

// Reads a part held as text or as bytes; doc must outlive this object. Over bytes the reader gets
// the mark as well, but bytes_ starts after it, since the reader's offsets do. A streamed part is
// read whole here.
PartReading::PartReading(const PartText& doc, const QString& part, const QString& path) : doc_(&doc)
{
    if (!doc.overBytes_) {
        xml_.emplace(doc.text_, part, path);
        return;
    }
    // The reader decodes what it is given whole: a chunk at a time it
    // holds a chunk's text, never the part's.
    const QByteArray& bytes = doc.bytes();
    bytes_ = QByteArrayView(bytes).sliced(doc.skip_);
    stream_.setData(bytes);
    stream_.open(QIODevice::ReadOnly);
    xml_.emplace(&stream_, part, path);
}

PartReading::PartReading(PartStream& stream, const QString& part, const QString& path) : partStream_(&stream)
{
    xml_.emplace(&stream, part, path);
}

// Turns the reader's offset in UTF-16 units into a byte position. It goes on from where the last
// call stopped, so offsets must not fall, and a whole part costs one pass. For "aé😀" the units are
// 1, 1 and 2 and the bytes 1, 2 and 4, so offset 4 gives byte 7.
qsizetype PartReading::byteAt(qint64 offset)
{
    // A UTF-8 sequence of four bytes is two UTF-16 units, shorter ones one;
    // the reader counts from past the byte-order mark.
    const qsizetype size = partStream_ ? partStream_->size() : bytes_.size();
    const QByteArrayView bytes = partStream_ ? partStream_->held(byte_, size) : bytes_.sliced(std::min(byte_, size));
    qsizetype at = byte_;
    while (units_ < offset && at < size) {
        const auto lead = static_cast<unsigned char>(bytes[at - byte_]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        at += length;
        units_ += length == 4 ? 2 : 1;
    }
    // Kept until after the loop, because the view bytes starts at the old byte_. A sequence cut
    // off at the end can carry at past size, hence the bound on what is returned.
    byte_ = at;
    return std::min(byte_, size);
}

// The last "<" at or before from, or -1. In a stream the search covers just the bytes still held,
// which is why start() and end() release nothing from the tag they found onwards.
qsizetype PartReading::lastTagAt(qsizetype from) const
{
    if (!partStream_)
        return bytes_.lastIndexOf('<', from);
    const qsizetype first = partStream_->heldFrom();
    if (from < first)
        return -1;
    const qsizetype found = partStream_->held(first, from + 1).lastIndexOf('<');
    return found < 0 ? -1 : first + found;
}

void PartReading::start(Span& s)
{
    if (doc_ && !doc_->overBytes_) {
        spanStart(s, doc_->text_, *xml_);
        return;
    }
    s.startTagEnd = byteAt(xml_->offset());
    s.start = lastTagAt(s.startTagEnd - 1);
    // Copied, because the reader's view of the name does not outlast its next token.
    s.qualifiedName = xml_->reader().qualifiedName().toString();
    // Tags found later lie further on, so what comes before this one may go, unless keep_ holds
    // it.
    if (partStream_)
        partStream_->release(std::min(s.start, s.startTagEnd - 1));
}

void PartReading::end(Span& s)
{
    if (doc_ && !doc_->overBytes_) {
        spanEnd(s, doc_->text_, *xml_);
        return;
    }
    s.end = byteAt(xml_->offset());
    // Relies on start() having filled this same Span: equal ends mean an empty-element tag, which
    // has no closing tag to look for.
    s.closeStart = s.end == s.startTagEnd ? s.startTagEnd : lastTagAt(s.end - 1);
    if (partStream_)
        partStream_->release(std::min(s.closeStart, s.end - 1));
}

// The start tag's text with the attribute set (added when absent).
QString withAttribute(QString tag, const QString& name, const QString& value)
{
    // The blank in front makes the name match whole: "count" is not found in x:count="2". It is
    // captured so that the replacement keeps the blank that was there.
    const QRegularExpression re(QStringLiteral("(\\s)") + QRegularExpression::escape(name)
                                + QStringLiteral("\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    const QString assignment = name + QStringLiteral("=\"") + escaped(value, true) + u'"';
    const QRegularExpressionMatch m = re.match(tag);
    if (m.hasMatch())
        return tag.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + assignment);
    // A new attribute goes before the closing "/>" or ">": <sst/> with count 3 becomes <sst
    // count="3"/>.
    const qsizetype close = tag.endsWith(QStringLiteral("/>")) ? tag.size() - 2 : tag.size() - 1;
    return tag.insert(close, u' ' + assignment);
}

// The blank before the attribute goes with it, so the others stay one blank apart.
QString withoutAttribute(QString tag, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\s") + QRegularExpression::escape(name)
                                + QStringLiteral("\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    return tag.remove(re);
}

// Edits that add children at the end of an element and, when count >= 0,
// set its count attribute.
std::vector<Edit> appendChildren(const QString& doc, const Span& s, const QString& children, qsizetype count)
{
    QString tag = doc.mid(s.start, s.startTagEnd - s.start);
    if (count >= 0)
        tag = withAttribute(tag, QStringLiteral("count"), QString::number(count));
    // An empty element has no closing tag to insert before, so it is replaced whole: <cols /> with
    // one child becomes <cols>, the child, </cols>. The qualified name keeps a prefix, without
    // which the closing tag would not match.
    if (s.selfClosing()) {
        tag.chop(2);
        while (tag.endsWith(u' '))
            tag.chop(1);
        return {Edit{s.start, s.end, tag + u'>' + children + QStringLiteral("</") + s.qualifiedName + u'>'}};
    }
    // An insertion is an edit whose start and end are the same. The start tag is changed by a
    // separate edit, so the children between them, perhaps very long, are not copied here.
    std::vector<Edit> edits{Edit{s.closeStart, s.closeStart, children}};
    if (count >= 0)
        edits.push_back(Edit{s.start, s.startTagEnd, tag});
    return edits;
}

// part has no leading slash, the form entry names have; content types name parts with one.
// Removing first leaves a single entry even if the old one differed in case.
void ContentTypes::setOverride(const QString& part, const QString& type)
{
    removeOverride(part);
    overrides.emplace_back(u'/' + part, type);
}

void ContentTypes::removeOverride(const QString& part)
{
    const QString name = u'/' + part;
    std::erase_if(overrides, [&](const auto& o) { return o.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray ContentTypes::xml() const
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"")
                  + kContentTypesNs + QStringLiteral("\">");
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls a "%2" inside the first value would be taken for a place to fill.
    for (const auto& [ext, type] : defaults)
        out += QStringLiteral("<Default Extension=\"%1\" ContentType=\"%2\"/>").arg(escaped(ext, true), escaped(type, true));
    for (const auto& [part, type] : overrides)
        out += QStringLiteral("<Override PartName=\"%1\" ContentType=\"%2\"/>").arg(escaped(part, true), escaped(type, true));
    out += QStringLiteral("</Types>");
    return out.toUtf8();
}

// Begins one past the count, which is usually free: with rId1 and rId3 it tries rId3, finds it
// taken and gives rId4. The id is not reserved until its relationship is in the list.
QString Relationships::freeId() const
{
    for (qsizetype n = qsizetype(list.size()) + 1;; ++n) {
        const QString id = QStringLiteral("rId%1").arg(n);
        if (std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.id == id; }))
            return id;
    }
}

// Writes rawTarget, the target as it stood in the file, not the resolved target; carried-over
// relationships keep their wording.
QByteArray Relationships::xml() const
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                                 "xmlns=\"")
                  + kPackageRelNs + QStringLiteral("\">");
    for (const Relationship& r : list) {
        out += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"")
                   .arg(escaped(r.id, true), escaped(r.type, true), escaped(r.rawTarget, true));
        if (!r.targetMode.isEmpty())
            out += QStringLiteral(" TargetMode=\"%1\"").arg(escaped(r.targetMode, true));
        out += QStringLiteral("/>");
    }
    out += QStringLiteral("</Relationships>");
    return out.toUtf8();
}

Relationships readRelationships(const Archive& zip, const QString& part)
{
    Relationships rels;
    const QString name = relationshipsPartOf(part);
    const QByteArray data = zip.entry(name);
    // Having no relationships part is normal, so the list is just empty.
    if (data.isNull())
        return rels;
    const QString folder = folderOf(part);
    Xml xml(data, name, zip.path());
    while (xml.next()) {
        if (!xml.isStart(QLatin1StringView("Relationship")))
            continue;
        Relationship r;
        r.id = xml.attribute(QLatin1StringView("Id"));
        r.type = xml.attribute(QLatin1StringView("Type"));
        r.rawTarget = xml.attribute(QLatin1StringView("Target"));
        r.targetMode = xml.attribute(QLatin1StringView("TargetMode"));
        // An external target is an address and not a part of the package, so target stays empty
        // and rawTarget alone holds it.
        if (r.targetMode.compare(QStringLiteral("External"), Qt::CaseInsensitive) != 0)
            r.target = resolveTarget(folder, r.rawTarget);
        rels.list.push_back(r);
    }
    return rels;
}

// The target to write in a relationship from a part in folder to entry.
QString relativeTarget(const QString& folder, const QString& entry)
{
    if (!folder.isEmpty() && entry.startsWith(folder + u'/'))
        return entry.mid(folder.size() + 1);
    return u'/' + entry;
}

// types_ is read out of base_, so base_ must be declared before it in the class: members are
// initialised in that order.
PackageEditor::PackageEditor(const QString& basePath) : base_(basePath), types_(readContentTypes(base_))
{
    // The root relationships name the workbook part. Only the end of the type is compared, as the
    // transitional and strict forms of the format use different addresses before it. If several
    // match, the last is taken.
    for (const auto& r : readRelationships(base_, QString()).list)
        if (r.type.endsWith(QLatin1StringView("/officeDocument")) && !r.target.isEmpty())
            wbPart_ = r.target;
    if (wbPart_.isEmpty())
        wbPart_ = QStringLiteral("xl/workbook.xml");
    const QByteArray wbData = base_.entry(wbPart_);
    if (wbData.isNull())
        failRead(base_.path(), QStringLiteral("it has no workbook part (%1).").arg(wbPart_));
    wbText_ = QString::fromUtf8(wbData);
    wbFolder_ = folderOf(wbPart_);
    wbRels_ = readRelationships(base_, wbPart_);
    // Copies of the state as read; write() compares with them to see whether these two parts need
    // writing at all.
    baseRels_ = wbRels_;
    baseTypes_ = types_;
}

// The pointer goes into the list, so it must not be used after relateToWorkbook() has added to it.
const Relationship* PackageEditor::workbookRel(const QString& id) const
{
    for (const auto& r : wbRels_.list)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Lowercase names of the base's entries, for finding a free part name. Parts given to add() or
// replace() in the meantime are not among them.
QSet<QString> PackageEditor::entryNames() const
{
    QSet<QString> names;
    for (zip_int64_t e = 0; e < zip_get_num_entries(base_.handle(), 0); ++e)
        if (const char* n = zip_get_name(base_.handle(), zip_uint64_t(e), 0))
            names.insert(lowered(QString::fromUtf8(n)));
    return names;
}

QString PackageEditor::inWorkbookFolder(const QString& fileName) const
{
    return (wbFolder_.isEmpty() ? QString() : wbFolder_ + u'/') + fileName;
}

QString PackageEditor::relateToWorkbook(const QString& part, const QString& type)
{
    Relationship rel;
    rel.id = wbRels_.freeId();
    rel.type = type;
    rel.target = part;
    rel.rawTarget = relativeTarget(wbFolder_, part);
    wbRels_.list.push_back(rel);
    return rel.id;
}

// Settles the name and the relationship only. The caller still has to hand over the bytes with
// add() and see to the content type.
QString PackageEditor::addWorkbookPart(const QString& fileName, const QString& type)
{
    const QString part = inWorkbookFolder(fileName);
    relateToWorkbook(part, type);
    return part;
}

// The last call for a name wins, over an earlier remove() as well. An entry the base does not hold
// is also accepted: write() adds it after the base's entries.
void PackageEditor::replace(const QString& entry, PartBytes data)
{
    replaced_[lowered(entry)] = {entry, std::move(data)};
}

// The part as write() would store it after the replacements so far: null when removed, the base's
// bytes when untouched. Parts given to add() are not looked up.
QByteArray PackageEditor::current(const QString& entry) const
{
    const auto change = replaced_.find(lowered(entry));
    if (change != replaced_.end())
        return change->second.second ? change->second.second->bytes(base_.path()) : QByteArray();
    return base_.entry(entry);
}

void PackageEditor::remove(const QString& entry)
{
    // An empty optional marks a removal, as distinct from a replacement by a part without bytes.
    replaced_[lowered(entry)] = {entry, std::nullopt};
    types_.removeOverride(entry);
}

// Meant for names the base does not hold: write() skips an added part whose name, case aside, was
// in the base, even if removed, or came earlier in added_. To give an existing name new bytes use
// replace().
void PackageEditor::add(const QString& entry, PartBytes data)
{
    added_.emplace_back(entry, std::move(data));
}

// Writes the package to outPath; path is the name used in messages about it. The base's entries
// come first in their own order, then replacements it had no entry for, then the added parts.
// zip_close does the actual reading and compressing, so base_ must stay open until then.
void PackageEditor::write(const QString& outPath, const QString& path)
{
    // The workbook's relationships and the content types are written only
    // when they changed, so a write that adds no part leaves them as they are.
    const auto sameRel = [](const Relationship& a, const Relationship& b) {
        return a.id == b.id && a.type == b.type && a.rawTarget == b.rawTarget && a.targetMode == b.targetMode;
    };
    // Also written when the base has no such part, even if the list is unchanged.
    if (!std::equal(wbRels_.list.begin(), wbRels_.list.end(), baseRels_.list.begin(), baseRels_.list.end(), sameRel)
        || base_.locate(relationshipsPartOf(wbPart_)) < 0)
        replace(relationshipsPartOf(wbPart_), wbRels_.xml());
    // Order carries no meaning in content types, and setOverride() moves an entry to the end.
    // Comparing sorted copies keeps such a move from counting as a change.
    const auto sorted = [](std::vector<std::pair<QString, QString>> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    if (sorted(types_.defaults) != sorted(baseTypes_.defaults) || sorted(types_.overrides) != sorted(baseTypes_.overrides))
        replace(QStringLiteral("[Content_Types].xml"), types_.xml());

    int code = 0;
    const QByteArray outName = QFile::encodeName(outPath);
    zip_t* out = zip_open(outName.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!out)
        failWrite(path, QStringLiteral("the temporary file cannot be written (libzip error %1).").arg(code));
    QSet<QString> written;
    // The parts' bytes (held or in their files) live in replaced_ and
    // added_ until zip_close has read them.
    const auto addBuffer = [&](const QString& name, PartBytes& data) {
        zip_source_t* src = data.source(out);
        const QByteArray n = name.toUtf8();
        const zip_int64_t index = src ? zip_file_add(out, n.constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // libzip takes over a source only when zip_file_add succeeds, so after a failure it is
            // freed here.
            if (src)
                zip_source_free(src);
            // The message belongs to the archive, so it is copied before zip_discard destroys
            // that.
            const QString text = src ? QString::fromUtf8(zip_strerror(out)) : QStringLiteral("its bytes cannot be read");
            zip_discard(out);
            failWrite(path, QStringLiteral("the part %1 cannot be added: %2.").arg(name, text));
        }
        // A long part (a sheet's rows) is compressed at deflate's quickest
        // level, which costs a third of the default's time for a file a
        // little larger; the rest at the default.
        if (data.size() >= PartBytes::kHeldBytes)
            zip_set_file_compression(out, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
        written.insert(lowered(name));
    };
    const zip_int64_t entries = zip_get_num_entries(base_.handle(), 0);
    for (zip_int64_t e = 0; e < entries; ++e) {
        // An untouched entry is carried over under the raw bytes of its name, while the decoded
        // name serves for comparing and for messages.
        const char* raw = zip_get_name(base_.handle(), zip_uint64_t(e), ZIP_FL_ENC_RAW);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(zip_get_name(base_.handle(), zip_uint64_t(e), 0));
        const QString key = lowered(name);
        if (written.contains(key))
            continue;  // a second entry of the same name is dropped
        const auto change = replaced_.find(key);
        if (change != replaced_.end()) {
            // A replacement takes the place and the spelling of the base's entry. For a removed
            // one nothing is added, but its key is still marked as written, so a second entry of
            // that name does not bring it back.
            if (change->second.second)
                addBuffer(name, *change->second.second);
            written.insert(key);
            continue;
        }
        // Takes the compressed data as it is, from 0 to the end (-1), so an untouched part is
        // neither inflated nor compressed again.
        zip_source_t* src = zip_source_zip(out, base_.handle(), zip_uint64_t(e), ZIP_FL_COMPRESSED, 0, -1);
        if (!src || zip_file_add(out, raw, src, 0) < 0) {
            if (src)
                zip_source_free(src);
            const QString text = QString::fromUtf8(zip_strerror(out));
            zip_discard(out);
            failWrite(path, QStringLiteral("the part %1 cannot be carried over: %2.").arg(name, text));
        }
        written.insert(key);
    }
    // Changed parts the base did not hold under that name (its relationships
    // part, say) are added under the name given.
    for (auto& [key, change] : replaced_)
        if (change.second && !written.contains(key))
            addBuffer(change.first, *change.second);
    for (auto& [name, data] : added_)
        if (!written.contains(lowered(name)))
            addBuffer(name, data);
    // Trouble in reading the lent buffers, the spill files or the base shows up here. A failed
    // close leaves the archive open, so it is discarded after the message is copied.
    if (zip_close(out) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(out));
        zip_discard(out);
        failWrite(path, text + u'.');
    }
}

}  // namespace wb::parts
