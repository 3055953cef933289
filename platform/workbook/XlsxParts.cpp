#include "platform/workbook/XlsxParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUtf8StringView>
#include <algorithm>
#include <optional>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsxReader.h"

namespace wb::parts {

void failRead(const QString& path, const QString& reason)
{
    throw Failure(Workbook::kFileError, QStringLiteral("Workbook.Read"),
                  QStringLiteral("Cannot read the workbook \"%1\": %2").arg(path, reason));
}

void failWrite(const QString& path, const QString& reason)
{
    throw Failure(Workbook::kFileError, QStringLiteral("Workbook.Write"),
                  QStringLiteral("Cannot write the workbook \"%1\": %2").arg(path, reason));
}

Archive::Archive(const QString& path) : path_(path), bytesLeft_(Workbook::kMaxReadBytes)
{
    const QFileInfo fi(path);
    fileBytes_ = std::min<qint64>(fi.size(), Workbook::kMaxReadBytes << 4);
    bytesLeft_ += 4 * Workbook::kMaxExpansion * fileBytes_;
    if (!fi.exists())
        failRead(path, QStringLiteral("the file does not exist."));
    if (!fi.isFile())
        failRead(path, QStringLiteral("it is not a regular file."));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        failRead(path, f.errorString() + u'.');
    const QByteArray head = f.read(8);
    f.close();
    static const QByteArray ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (head == ole2)
        failRead(path, QStringLiteral("it is a legacy binary workbook (.xls); only .xlsx workbooks can be read. "
                                      "Save it in the .xlsx format first."));
    if (!head.startsWith("PK"))
        failRead(path, QStringLiteral("it is not an .xlsx workbook (the file is no ZIP container)."));
    int code = 0;
    zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip_) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        failRead(path, code == ZIP_ER_NOZIP ? QStringLiteral("it is not an .xlsx workbook (the file is no ZIP container).")
                                            : QStringLiteral("the ZIP container cannot be opened: %1.").arg(text));
    }
}

Archive::~Archive()
{
    zip_discard(zip_);
}

// An entry read as it is parsed: each read counts against the entry's bound
// and the archive's budget; a refusal ends the stream early and is kept for
// the Xml reading it to say.
class EntryStream : public PartDevice {
public:
    EntryStream(const Archive& zip, zip_file_t* file, QString name, qint64 bound, bool again)
        : zip_(zip), file_(file), name_(std::move(name)), bound_(bound), again_(again)
    {
        open(QIODevice::ReadOnly);
    }
    ~EntryStream() override { zip_fclose(file_); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return (done_ || !refusal_.isEmpty()) && QIODevice::bytesAvailable() == 0; }
    QString refusal() const override { return refusal_; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (!refusal_.isEmpty() || done_)
            return -1;
        const zip_int64_t n = zip_fread(file_, data, zip_uint64_t(max));
        if (n < 0) {
            refusal_ = QStringLiteral("the part %1 cannot be read: %2.").arg(name_, QString::fromUtf8(zip_file_strerror(file_)));
            return -1;
        }
        if (n == 0) {
            done_ = true;
            return 0;
        }
        refusal_ = zip_.charge(name_, read_, bound_, n, again_);
        if (!refusal_.isEmpty())
            return -1;
        read_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const Archive& zip_;
    zip_file_t* file_;
    QString name_;
    qint64 bound_;
    bool again_;
    qint64 read_ = 0;
    bool done_ = false;
    QString refusal_;
};

zip_file_t* Archive::open(zip_int64_t index, const QString& name, qint64* bound, qint64* stated) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    // The compressed size bounds what a part may expand to; a part stored
    // without one counts as small. The size is the archive's word, taken
    // only within the file's own size.
    qint64 compressed = 0;
    if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE))
        compressed = qint64(std::min<zip_uint64_t>(st.comp_size, zip_uint64_t(fileBytes_)));
    *bound = std::max(Workbook::kMaxEntryBytes, compressed * Workbook::kMaxExpansion);
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(*bound))
        failRead(path_, charge(name, 0, *bound, qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(1) << 62))));
    // The size stated, taken only within what the file's bytes can inflate
    // to (deflate expands a byte to at most 1,032), so that a size that lies
    // sets aside no more memory than the file could fill.
    if (stated)
        *stated = (st.valid & ZIP_STAT_SIZE) ? std::min(qint64(st.size), 1032 * fileBytes_ + 65536) : -1;
    zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!file)
        failRead(path_, QStringLiteral("the part %1 cannot be read: %2.").arg(name, QString::fromUtf8(zip_strerror(zip_))));
    return file;
}

QString Archive::charge(const QString& name, qint64 read, qint64 bound, qint64 n, bool again) const
{
    // The stored sizes may lie; the bytes read are what count.
    if (read + n > bound) {
        if (bound == Workbook::kMaxEntryBytes)
            return QStringLiteral("the part %1 is larger than %2 MiB uncompressed and expands to more than %3 times its "
                                  "compressed size; it is refused.")
                .arg(name)
                .arg(Workbook::kMaxEntryBytes / (1024 * 1024))
                .arg(Workbook::kMaxExpansion);
        return QStringLiteral("the part %1 expands to more than %2 times its compressed size; it is refused.")
            .arg(name)
            .arg(Workbook::kMaxExpansion);
    }
    if (again)
        return {};
    bytesLeft_ -= n;
    if (bytesLeft_ < 0)
        return QStringLiteral("its parts expand to more than %1 MiB and %2 times the file's size; it is refused.")
            .arg(Workbook::kMaxReadBytes / (1024 * 1024))
            .arg(4 * Workbook::kMaxExpansion);
    return {};
}

// Every byte read counts against the workbook's budget, so parts listed many
// times or many large parts cannot add up to unbounded work.
QByteArray Archive::entry(const QString& name, bool again) const
{
    const zip_int64_t index = locate(name);
    if (index < 0)
        return {};
    qint64 bound = 0, stated = -1;
    zip_file_t* file = open(index, name, &bound, &stated);
    // The part in one buffer of its size, as the archive states it: a
    // stated size is taken only within the bound (open refuses one past
    // it), and one that lies costs no more than the bytes it hides, which
    // are read and counted as they come whatever it said.
    QByteArray data("");
    if (stated > 0)
        data.reserve(qsizetype(std::min(stated, bound)));
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            const QString text = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            failRead(path_, QStringLiteral("the part %1 cannot be read: %2.").arg(name, text));
        }
        if (n == 0)
            break;
        const QString refusal = charge(name, data.size(), bound, n, again);
        if (!refusal.isEmpty()) {
            zip_fclose(file);
            failRead(path_, refusal);
        }
        data.append(buffer, qsizetype(n));
    }
    zip_fclose(file);
    if (data.size() < data.capacity())
        data.squeeze();  // a size stated larger than the part
    return data;
}

std::unique_ptr<QIODevice> Archive::stream(const QString& name, bool again) const
{
    const zip_int64_t index = locate(name);
    if (index < 0)
        return nullptr;
    qint64 bound = 0;
    zip_file_t* file = open(index, name, &bound);
    return std::make_unique<EntryStream>(*this, file, name, bound, again);
}

QString refusalOf(const QIODevice* stream)
{
    const auto* part = dynamic_cast<const PartDevice*>(stream);
    return part ? part->refusal() : QString();
}

// Exact names are looked up through libzip's hash; only a miss pays for the
// scan of every entry that a lookup without case needs.
zip_int64_t Archive::locate(const QString& name) const
{
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t exact = zip_name_locate(zip_, utf8.constData(), 0);
    return exact >= 0 ? exact : zip_name_locate(zip_, utf8.constData(), ZIP_FL_NOCASE);
}


namespace {

// Whether a part whose bytes begin with head (all of them when whole)
// declares no encoding but UTF-8, as readsAsUtf8 asks; nullopt while more
// bytes could change the answer.
std::optional<bool> declaresUtf8(QByteArrayView head, bool whole)
{
    static constexpr QByteArrayView mark("\xEF\xBB\xBF"), open("<?xml");
    // A prefix of what is looked for may become it.
    const auto mayBecome = [&](QByteArrayView what) { return !whole && head.size() < what.size() && what.startsWith(head); };
    if (mayBecome(mark))
        return std::nullopt;
    if (head.startsWith(mark))
        head = head.sliced(3);
    // A second mark is a character of the text, which a reader of the text
    // passes over and one of the bytes refuses: such a part is read as text.
    if (mayBecome(mark))
        return std::nullopt;
    if (head.startsWith(mark))
        return false;
    if (mayBecome(open))
        return std::nullopt;
    if (!head.startsWith(open))
        return true;
    const qsizetype close = head.indexOf("?>");
    if (close < 0)
        return whole ? std::optional<bool>(false) : std::nullopt;
    const QByteArray declaration = head.first(close).toByteArray();
    // The XML reader decodes by the last encoding a declaration names, and a
    // declaration may name several: each must be a plain UTF-8. Anything
    // else is left to the reading of the text.
    for (qsizetype at = declaration.indexOf("encoding"); at >= 0; at = declaration.indexOf("encoding", at + 8)) {
        const QByteArray rest = declaration.mid(at + 8).trimmed();
        if (!rest.startsWith('='))
            return false;
        const QByteArray value = rest.mid(1).trimmed();
        if (value.size() < 2 || (value.front() != '"' && value.front() != '\''))
            return false;
        const qsizetype end = value.indexOf(value.front(), 1);
        if (end < 0 || value.mid(1, end - 1).toLower() != "utf-8")
            return false;
    }
    return true;
}

// The bytes a UTF-8 sequence led by lead takes (1 for a byte that leads none).
int sequenceLength(unsigned char lead)
{
    return lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC0 && lead < 0xE0 ? 2 : 1;
}

}  // namespace

bool readsAsUtf8(const QByteArray& data)
{
    return QUtf8StringView(data).isValidUtf8() && *declaresUtf8(data, true);
}

void Utf8Check::add(QByteArrayView chunk)
{
    if (failed_ || chunk.isEmpty())
        return;
    if (!headRead_) {
        head_ += chunk.first(std::min(chunk.size(), kHeadBytes + 1 - head_.size()));
        const std::optional<bool> declared = declaresUtf8(head_, false);
        if (declared || head_.size() > kHeadBytes) {
            headRead_ = true;
            failed_ = !declared.value_or(false);
            head_ = QByteArray();
        }
    }
    validate(chunk);
}

void Utf8Check::validate(QByteArrayView bytes)
{
    // A character split between chunks is checked whole: the carried lead
    // and its following bytes.
    if (!carry_.isEmpty()) {
        const qsizetype need = sequenceLength(static_cast<unsigned char>(carry_[0])) - carry_.size();
        const qsizetype taken = std::min(need, bytes.size());
        carry_ += bytes.first(taken);
        bytes = bytes.sliced(taken);
        if (taken < need)
            return;
        failed_ = failed_ || !QUtf8StringView(carry_).isValidUtf8();
        carry_.clear();
    }
    // The last lead of the chunk, when its sequence runs past the chunk's end.
    qsizetype cut = bytes.size();
    for (qsizetype at = bytes.size() - 1; at >= 0 && at >= bytes.size() - 4; --at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte
        if (sequenceLength(byte) > bytes.size() - at)
            cut = at;
        break;
    }
    carry_ = bytes.sliced(cut).toByteArray();
    failed_ = failed_ || !QUtf8StringView(bytes.first(cut)).isValidUtf8();
}

bool Utf8Check::finish()
{
    if (!headRead_) {
        headRead_ = true;
        failed_ = failed_ || !*declaresUtf8(head_, true);
        head_ = QByteArray();
    }
    if (!carry_.isEmpty())
        failed_ = true;  // a character cut off at the end
    carry_.clear();
    return !failed_;
}

Xml::Xml(const QByteArray& data, const QString& part, const QString& path) : reader_(data), part_(part), path_(path) {}

Xml::Xml(const QString& data, const QString& part, const QString& path) : reader_(data), part_(part), path_(path) {}

Xml::Xml(QIODevice* stream, const QString& part, const QString& path) : part_(part), path_(path), stream_(stream) {}

bool Xml::next()
{
    QXmlStreamReader::TokenType t = reader_.readNext();
    // A stream is given to the reader a chunk at a time as it asks: the
    // part is never held whole. Invariant: each round adds a chunk, or the
    // stream has ended and the token stands.
    while (stream_ && t == QXmlStreamReader::Invalid
           && reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
        const QByteArray chunk = stream_->read(1 << 16);
        if (chunk.isEmpty()) {
            // The whole part was read: a document whose root element
            // closed ends here.
            if (depth_ == 0 && rootSeen_)
                return false;
            break;
        }
        reader_.addData(chunk);
        t = reader_.readNext();
    }
    if (t == QXmlStreamReader::StartElement) {
        ++depth_;
        rootSeen_ = true;
    } else if (t == QXmlStreamReader::EndElement) {
        --depth_;
    }
    if (t == QXmlStreamReader::DTD)
        failRead(path_, QStringLiteral("the part %1 has a document type declaration; such parts are refused.").arg(part_));
    if (t == QXmlStreamReader::Invalid)
        malformed();
    return t != QXmlStreamReader::EndDocument;
}

QString Xml::attribute(QLatin1StringView name) const
{
    return attribute(reader_.attributes(), name).toString();
}

QStringView Xml::attribute(const QXmlStreamAttributes& attributes, QLatin1StringView name)
{
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == name)
            return a.value();
    return {};
}

bool Xml::hasAttribute(QLatin1StringView name) const
{
    for (const QXmlStreamAttribute& a : reader_.attributes())
        if (a.name() == name)
            return true;
    return false;
}

void Xml::toElementEnd(QString* text)
{
    // As readElementText and skipCurrentElement, through next(), which feeds
    // the stream.
    for (int open = 1; open > 0;) {
        if (!next())
            malformed();
        if (reader_.isStartElement())
            ++open;
        else if (reader_.isEndElement())
            --open;
        else if (text && (reader_.isCharacters() || reader_.isEntityReference()))
            *text += reader_.text();
    }
}

QString Xml::text()
{
    if (stream_) {
        QString out;
        toElementEnd(&out);
        return out;
    }
    const QString t = reader_.readElementText(QXmlStreamReader::IncludeChildElements);
    if (reader_.hasError())
        malformed();
    return t;
}

void Xml::skip()
{
    if (stream_) {
        toElementEnd(nullptr);
        return;
    }
    reader_.skipCurrentElement();
    if (reader_.hasError())
        malformed();
}

void Xml::drain()
{
    if (!stream_)
        return;
    char buffer[1 << 16];
    while (stream_->read(buffer, sizeof buffer) > 0) {
    }
    if (const QString refusal = refusalOf(stream_); !refusal.isEmpty())
        failRead(path_, refusal);
    stream_ = nullptr;
}

QString Xml::richText(QLatin1StringView end)
{
    QString out;
    while (next()) {
        if (isEnd(end))
            break;
        if (isStart(QLatin1StringView("rPh")) || isStart(QLatin1StringView("phoneticPr")))
            skip();
        else if (isStart(QLatin1StringView("t")))
            out += text();
    }
    return XlsxReader::decodeEscapes(out);
}

void Xml::malformed() const
{
    // A stream refused by its bounds ends early: the refusal is the reason.
    if (const QString refusal = refusalOf(stream_); !refusal.isEmpty())
        failRead(path_, refusal);
    failRead(path_, QStringLiteral("the part %1 is not well-formed XML (%2, line %3).")
                        .arg(part_, reader_.errorString())
                        .arg(reader_.lineNumber()));
}

QString folderOf(const QString& entry)
{
    const qsizetype slash = entry.lastIndexOf(u'/');
    return slash < 0 ? QString() : entry.left(slash);
}

QString resolveTarget(const QString& sourceFolder, const QString& target)
{
    QString t = target;
    if (t.startsWith(u'/'))
        return QDir::cleanPath(t.mid(1));
    return QDir::cleanPath(sourceFolder.isEmpty() ? t : sourceFolder + u'/' + t);
}

QString relationshipsPartOf(const QString& part)
{
    const QString folder = folderOf(part);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/")
           + part.mid(part.lastIndexOf(u'/') + 1) + QStringLiteral(".rels");
}

std::map<QString, Relationship> relationships(const Archive& zip, const QString& part, bool withExternal)
{
    const QString folder = folderOf(part);
    const QString name = relationshipsPartOf(part);
    std::map<QString, Relationship> rels;
    const QByteArray data = zip.entry(name);
    if (data.isNull())
        return rels;
    Xml xml(data, name, zip.path());
    while (xml.next()) {
        if (xml.isStart(QLatin1StringView("Relationship"))) {
            Relationship r;
            r.id = xml.attribute(QLatin1StringView("Id"));
            r.type = xml.attribute(QLatin1StringView("Type"));
            r.rawTarget = xml.attribute(QLatin1StringView("Target"));
            r.targetMode = xml.attribute(QLatin1StringView("TargetMode"));
            const bool external = r.targetMode.compare(QStringLiteral("External"), Qt::CaseInsensitive) == 0;
            if (external && !withExternal)
                continue;
            if (!external)
                r.target = resolveTarget(folder, r.rawTarget);
            rels[r.id] = r;
        }
    }
    return rels;
}

QString targetOfType(const std::map<QString, Relationship>& rels, QLatin1StringView typeSuffix)
{
    for (const auto& [id, r] : rels)
        if (!r.target.isEmpty() && r.type.endsWith(typeSuffix))
            return r.target;
    return {};
}

qsizetype CellPlaces::row(QStringView r)
{
    bool ok = false;
    const qlonglong n = r.toLongLong(&ok);
    row_ = ok && n >= 1 && n <= Workbook::kMaxRows ? qsizetype(n - 1) : row_ + 1;
    column_ = -1;
    return row_;
}

qsizetype CellPlaces::cell(QStringView r)
{
    qsizetype column = 0, i = 0;
    while (i < r.size() && ((r[i] >= u'A' && r[i] <= u'Z') || (r[i] >= u'a' && r[i] <= u'z'))) {
        column = column * 26 + (r[i].toUpper().unicode() - u'A' + 1);
        if (column > Workbook::kMaxColumns) {
            i = 0;  // no column a worksheet has: read as none given
            break;
        }
        ++i;
    }
    column_ = i == 0 ? column_ + 1 : column - 1;
    return column_;
}

}  // namespace wb::parts
