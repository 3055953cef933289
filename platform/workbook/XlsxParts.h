// The pieces both sides of the .xlsx code share: the archive, read through
// size caps, and an XML stream over one part that refuses DTDs. Internal to
// the workbook layer.
#pragma once

#include <zip.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>
#include <map>
#include <memory>

#include "platform/runtime/Export.h"

namespace wb::parts {

// Raises kFileError: "Cannot read the workbook "<path>": <reason>".
[[noreturn]] void failRead(const QString& path, const QString& reason);
// Raises kFileError: "Cannot write the workbook "<path>": <reason>".
[[noreturn]] void failWrite(const QString& path, const QString& reason);

// An .xlsx archive opened read-only, with every entry read through the
// workbook's caps (one entry, and all entries read together).
class GM_EXPORT Archive {
public:
    explicit Archive(const QString& path);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The entry's bytes; a null array when there is no such entry. Held in
    // one buffer of the size the archive states for it, a size past the
    // entry's bound refused before anything is read; the bytes read count
    // against the bound whatever size was stated.
    // again: the entry is read again by a pass over a part read through
    // the budget once already (an edited sheet's part, read a few times by
    // one write): its bytes count against its own bound only.
    QByteArray entry(const QString& name, bool again = false) const;
    // The entry as a stream read as it is parsed, through the same bounds
    // (a refusal is said by the Xml reading it, or by refusalOf); null when
    // there is no such entry.
    std::unique_ptr<QIODevice> stream(const QString& name, bool again = false) const;
    // The index of the entry, found by exact name first and then without
    // case; -1 when none.
    zip_int64_t locate(const QString& name) const;
    const QString& path() const { return path_; }
    zip_t* handle() const { return zip_; }

private:
    friend class EntryStream;
    // Opens the entry at index; its bound (see Workbook::kMaxEntryBytes)
    // and, when asked, the uncompressed size the archive states (-1: none),
    // refused past the bound.
    zip_file_t* open(zip_int64_t index, const QString& name, qint64* bound, qint64* stated = nullptr) const;
    // Counts n more bytes of an entry that has given read so far against
    // its bound and the archive's budget: the refusal, or empty.
    QString charge(const QString& name, qint64 read, qint64 bound, qint64 n, bool again = false) const;

    QString path_;
    zip_t* zip_ = nullptr;
    mutable qint64 bytesLeft_;  // of all entries read so far
    qint64 fileBytes_ = 0;      // the file's size, as far as it bounds anything
};

// A stream over a part that may stop early for a reason of its own (a
// bound refused, an entry that cannot be read): the reason, empty while
// there is none.
class PartDevice : public QIODevice {
public:
    virtual QString refusal() const = 0;
};
// The reason stream (an Archive::stream, or a device over one) stopped
// early; empty when it did not or is no such stream.
GM_EXPORT QString refusalOf(const QIODevice* stream);

// Whether a part's bytes are UTF-8 that a reader decodes as UTF-8: valid,
// after one byte-order mark at most, and declaring no other encoding. Such
// a part can be streamed over its bytes, a reader's places in it
// (Xml::offset) the same as in its text.
GM_EXPORT bool readsAsUtf8(const QByteArray& data);

// readsAsUtf8 over a part's bytes given a chunk at a time, in order, as
// they are read: holds the few bytes of a character split between chunks
// and the part's head until its declaration is read (a declaration longer
// than kHeadBytes is taken as one that names another encoding, and the
// part read as text).
class GM_EXPORT Utf8Check {
public:
    static constexpr qsizetype kHeadBytes = 1 << 16;
    void add(QByteArrayView chunk);
    // Already known not to read as UTF-8, whatever follows.
    bool failed() const { return failed_; }
    // readsAsUtf8 of every byte added, once the last is.
    bool finish();

private:
    void validate(QByteArrayView bytes);
    QByteArray head_, carry_;
    bool headRead_ = false;
    bool failed_ = false;
};

// A stream over one part that refuses DTDs and reports malformed XML.
class Xml {
public:
    Xml(const QByteArray& data, const QString& part, const QString& path);
    Xml(const QString& data, const QString& part, const QString& path);
    // Over an entry's stream (Archive::stream), which outlives the Xml.
    Xml(QIODevice* stream, const QString& part, const QString& path);

    // False at the end of the document.
    bool next();
    bool isStart(QLatin1StringView name) const { return reader_.isStartElement() && reader_.name() == name; }
    bool isEnd(QLatin1StringView name) const { return reader_.isEndElement() && reader_.name() == name; }
    // An attribute by local name, whatever its namespace.
    QString attribute(QLatin1StringView name) const;
    // The same among attributes (the current tag's, taken once for many
    // lookups), without a copy: valid while attributes lives. A null view
    // when there is none.
    static QStringView attribute(const QXmlStreamAttributes& attributes, QLatin1StringView name);
    bool hasAttribute(QLatin1StringView name) const;
    QString text();
    void skip();
    // For a stream: reads the rest of the part's bytes unparsed, through its
    // bounds (a refusal raises), and leaves nothing more to parse.
    void drain();
    // The text of a string item (<si> or <is>): plain <t>, or the <t> of
    // rich-text runs in order; phonetic runs (<rPh>) are not part of it.
    QString richText(QLatin1StringView end);
    [[noreturn]] void malformed() const;
    // For a stream over a QString: the offset just past the current token.
    // A tag starts at the last '<' before the end of its token (a text token
    // may have swallowed the '<' that follows it).
    qint64 offset() const { return reader_.characterOffset(); }
    QXmlStreamReader& reader() { return reader_; }

private:
    // Past the end of the element just started; its text into text (when given).
    void toElementEnd(QString* text);

    QXmlStreamReader reader_;
    QString part_;
    QString path_;
    QIODevice* stream_ = nullptr;
    int depth_ = 0;  // of the elements open, while streaming
    bool rootSeen_ = false;
};

// Where the rows and cells of a worksheet's sheetData are, as spreadsheet
// programs read them, for every walker of a sheet part: a row's r gives its
// row and a row without one (or with one that cannot be read) follows the
// row before; a cell's r gives its column and a cell without one follows
// the cell before it in its row (the first: column A), as does one whose
// r names no column a worksheet has. A cell is in its row whatever row its
// r names. 0-based.
class CellPlaces {
public:
    // At a <row> start tag, given its r: the row.
    qsizetype row(QStringView r);
    // At a <c> start tag, given its r: the column.
    qsizetype cell(QStringView r);
    qsizetype currentRow() const { return row_; }
    qsizetype currentColumn() const { return column_; }

private:
    qsizetype row_ = -1, column_ = -1;
};

struct Relationship {
    QString id;
    QString type;
    QString target;      // the entry name it resolves to (internal targets)
    QString rawTarget;   // as written
    QString targetMode;  // "" or "External"
};

// The folder part of an entry name ("xl" for "xl/workbook.xml", "" at the root).
QString folderOf(const QString& entry);
// The entry a relationship target names, seen from a part in sourceFolder.
QString resolveTarget(const QString& sourceFolder, const QString& target);
// The relationships part of a part ("xl/_rels/workbook.xml.rels").
QString relationshipsPartOf(const QString& part);
// The relationships of a part, by id; external ones are left out unless
// withExternal.
std::map<QString, Relationship> relationships(const Archive& zip, const QString& part, bool withExternal = false);
QString targetOfType(const std::map<QString, Relationship>& rels, QLatin1StringView typeSuffix);

}  // namespace wb::parts
