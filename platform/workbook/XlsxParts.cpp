#include "platform/workbook/XlsxParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// Every byte read counts against the workbook's budget, so parts listed many
// times or many large parts cannot add up to unbounded work.
QByteArray Archive::entry(const QString& name) const
{
    const zip_int64_t index = locate(name);
    if (index < 0)
        return {};
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
        && st.size > zip_uint64_t(Workbook::kMaxEntryBytes))
        tooLarge(name);
    zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!file)
        failRead(path_, QStringLiteral("the part %1 cannot be read: %2.").arg(name, QString::fromUtf8(zip_strerror(zip_))));
    QByteArray data("");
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
        // The stored size may lie; the bytes read are what count.
        if (data.size() + n > Workbook::kMaxEntryBytes) {
            zip_fclose(file);
            tooLarge(name);
        }
        bytesLeft_ -= n;
        if (bytesLeft_ < 0) {
            zip_fclose(file);
            failRead(path_, QStringLiteral("its parts hold more than %1 MiB uncompressed; it is refused.")
                                .arg(Workbook::kMaxReadBytes / (1024 * 1024)));
        }
        data.append(buffer, qsizetype(n));
    }
    zip_fclose(file);
    return data;
}

// Exact names are looked up through libzip's hash; only a miss pays for the
// scan of every entry that a lookup without case needs.
zip_int64_t Archive::locate(const QString& name) const
{
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t exact = zip_name_locate(zip_, utf8.constData(), 0);
    return exact >= 0 ? exact : zip_name_locate(zip_, utf8.constData(), ZIP_FL_NOCASE);
}

void Archive::tooLarge(const QString& name) const
{
    failRead(path_, QStringLiteral("the part %1 is larger than 64 MiB uncompressed; it is refused.").arg(name));
}

Xml::Xml(const QByteArray& data, const QString& part, const QString& path) : reader_(data), part_(part), path_(path) {}

Xml::Xml(const QString& data, const QString& part, const QString& path) : reader_(data), part_(part), path_(path) {}

bool Xml::next()
{
    const QXmlStreamReader::TokenType t = reader_.readNext();
    if (t == QXmlStreamReader::DTD)
        failRead(path_, QStringLiteral("the part %1 has a document type declaration; such parts are refused.").arg(part_));
    if (t == QXmlStreamReader::Invalid)
        malformed();
    return t != QXmlStreamReader::EndDocument;
}

QString Xml::attribute(QLatin1StringView name) const
{
    for (const QXmlStreamAttribute& a : reader_.attributes())
        if (a.name() == name)
            return a.value().toString();
    return {};
}

bool Xml::hasAttribute(QLatin1StringView name) const
{
    for (const QXmlStreamAttribute& a : reader_.attributes())
        if (a.name() == name)
            return true;
    return false;
}

QString Xml::text()
{
    const QString t = reader_.readElementText(QXmlStreamReader::IncludeChildElements);
    if (reader_.hasError())
        malformed();
    return t;
}

void Xml::skip()
{
    reader_.skipCurrentElement();
    if (reader_.hasError())
        malformed();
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
