#include "platform/workbook/PackageEditor.h"

#include <zip.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <deque>

namespace wb::parts {

namespace {

const QString kPackageRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kContentTypesNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

QString lowered(const QString& s)
{
    return s.toLower();
}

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
    s.start = doc.lastIndexOf(u'<', s.startTagEnd - 1);
    s.qualifiedName = xml.reader().qualifiedName().toString();
}

void spanEnd(Span& s, const QString& doc, Xml& xml)
{
    s.end = xml.offset();
    s.closeStart = s.end == s.startTagEnd ? s.startTagEnd : doc.lastIndexOf(u'<', s.end - 1);
}

// The start tag's text with the attribute set (added when absent).
QString withAttribute(QString tag, const QString& name, const QString& value)
{
    const QRegularExpression re(QStringLiteral("(\\s)") + QRegularExpression::escape(name)
                                + QStringLiteral("\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    const QString assignment = name + QStringLiteral("=\"") + escaped(value, true) + u'"';
    const QRegularExpressionMatch m = re.match(tag);
    if (m.hasMatch())
        return tag.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + assignment);
    const qsizetype close = tag.endsWith(QStringLiteral("/>")) ? tag.size() - 2 : tag.size() - 1;
    return tag.insert(close, u' ' + assignment);
}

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
    if (s.selfClosing()) {
        tag.chop(2);
        while (tag.endsWith(u' '))
            tag.chop(1);
        return {Edit{s.start, s.end, tag + u'>' + children + QStringLiteral("</") + s.qualifiedName + u'>'}};
    }
    std::vector<Edit> edits{Edit{s.closeStart, s.closeStart, children}};
    if (count >= 0)
        edits.push_back(Edit{s.start, s.startTagEnd, tag});
    return edits;
}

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
    for (const auto& [ext, type] : defaults)
        out += QStringLiteral("<Default Extension=\"%1\" ContentType=\"%2\"/>").arg(escaped(ext, true), escaped(type, true));
    for (const auto& [part, type] : overrides)
        out += QStringLiteral("<Override PartName=\"%1\" ContentType=\"%2\"/>").arg(escaped(part, true), escaped(type, true));
    out += QStringLiteral("</Types>");
    return out.toUtf8();
}

QString Relationships::freeId() const
{
    for (qsizetype n = qsizetype(list.size()) + 1;; ++n) {
        const QString id = QStringLiteral("rId%1").arg(n);
        if (std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.id == id; }))
            return id;
    }
}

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

PackageEditor::PackageEditor(const QString& basePath) : base_(basePath), types_(readContentTypes(base_))
{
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
    baseRels_ = wbRels_;
    baseTypes_ = types_;
}

const Relationship* PackageEditor::workbookRel(const QString& id) const
{
    for (const auto& r : wbRels_.list)
        if (r.id == id)
            return &r;
    return nullptr;
}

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

QString PackageEditor::addWorkbookPart(const QString& fileName, const QString& type)
{
    const QString part = inWorkbookFolder(fileName);
    relateToWorkbook(part, type);
    return part;
}

void PackageEditor::replace(const QString& entry, QByteArray data)
{
    replaced_[lowered(entry)] = {entry, std::move(data)};
}

QByteArray PackageEditor::current(const QString& entry) const
{
    const auto change = replaced_.find(lowered(entry));
    if (change != replaced_.end())
        return change->second.second ? *change->second.second : QByteArray();
    return base_.entry(entry);
}

void PackageEditor::remove(const QString& entry)
{
    replaced_[lowered(entry)] = {entry, std::nullopt};
    types_.removeOverride(entry);
}

void PackageEditor::add(const QString& entry, QByteArray data)
{
    added_.emplace_back(entry, std::move(data));
}

void PackageEditor::write(const QString& outPath, const QString& path)
{
    // The workbook's relationships and the content types are written only
    // when they changed, so a write that adds no part leaves them as they are.
    const auto sameRel = [](const Relationship& a, const Relationship& b) {
        return a.id == b.id && a.type == b.type && a.rawTarget == b.rawTarget && a.targetMode == b.targetMode;
    };
    if (!std::equal(wbRels_.list.begin(), wbRels_.list.end(), baseRels_.list.begin(), baseRels_.list.end(), sameRel)
        || base_.locate(relationshipsPartOf(wbPart_)) < 0)
        replace(relationshipsPartOf(wbPart_), wbRels_.xml());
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
    std::deque<QByteArray> keep;  // buffers libzip reads at zip_close
    QSet<QString> written;
    const auto addBuffer = [&](const QString& name, const QByteArray& data) {
        keep.push_back(data);
        zip_source_t* src = zip_source_buffer(out, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const QByteArray n = name.toUtf8();
        if (!src || zip_file_add(out, n.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            if (src)
                zip_source_free(src);
            const QString text = QString::fromUtf8(zip_strerror(out));
            zip_discard(out);
            failWrite(path, QStringLiteral("the part %1 cannot be added: %2.").arg(name, text));
        }
        written.insert(lowered(name));
    };
    const zip_int64_t entries = zip_get_num_entries(base_.handle(), 0);
    for (zip_int64_t e = 0; e < entries; ++e) {
        const char* raw = zip_get_name(base_.handle(), zip_uint64_t(e), ZIP_FL_ENC_RAW);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(zip_get_name(base_.handle(), zip_uint64_t(e), 0));
        const QString key = lowered(name);
        if (written.contains(key))
            continue;  // a second entry of the same name is dropped
        const auto change = replaced_.find(key);
        if (change != replaced_.end()) {
            if (change->second.second)
                addBuffer(name, *change->second.second);
            written.insert(key);
            continue;
        }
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
    for (const auto& [key, change] : replaced_)
        if (change.second && !written.contains(key))
            addBuffer(change.first, *change.second);
    for (const auto& [name, data] : added_)
        if (!written.contains(lowered(name)))
            addBuffer(name, data);
    if (zip_close(out) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(out));
        zip_discard(out);
        failWrite(path, text + u'.');
    }
}

}  // namespace wb::parts
