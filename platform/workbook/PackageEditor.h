// Editing an .xlsx package on top of a base package: parts are changed in
// their text by non-overlapping edits at the spans of their elements, the
// content types and the workbook's relationships are written back whole, and
// the new archive carries every base entry no edit names byte for byte.
// Used by XlsxWriter, which decides what becomes of each sheet; internal to
// the workbook layer. One thread; an editor builds one package.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QString>
#include <QStringView>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/TextSplice.h"
#include "platform/workbook/XlsxParts.h"

namespace wb::parts {

inline const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
inline const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// & < > as entities; in attributes also " and the blanks a reader would fold.
void appendEscaped(QString& out, QStringView text, bool attribute = false);
QString escaped(QStringView text, bool attribute = false);

// A part's bytes as a write makes them, appended in order: held in memory
// while they are few, and past kHeldBytes handed on to a temporary file of
// their own (made unnamed in the folder given, so nothing is left behind
// whatever happens to the process), from which the archive reads them when
// it is written. A large sheet thus costs the write a buffer, not the sheet.
// Copies share the bytes. One thread.
class GM_EXPORT PartBytes {
public:
    static constexpr qsizetype kHeldBytes = 1 << 20;

    PartBytes() = default;
    // Bytes held as they are.
    PartBytes(QByteArray bytes);  // NOLINT: a part's bytes are a part
    // Spilled, once they grow past kHeldBytes, into a file made in folder
    // (the system's temporary folder when none can be made there).
    explicit PartBytes(const QString& folder);

    void append(QByteArrayView bytes);
    // Appends text as UTF-8.
    void append(QStringView text);
    // Puts bytes in front of those appended so far (held in memory: the
    // small text a part has before its rows).
    void prepend(const QByteArray& bytes);
    qint64 size() const;
    bool isNull() const { return !file_ && held_.isNull(); }
    // The bytes whole, read back from the file where they went there (for
    // the few parts a later step of the write edits again). Raises failWrite
    // naming path when the file cannot be read.
    QByteArray bytes(const QString& path) const;
    // n bytes from offset at of those appended (a part without a head) into
    // out. Raises failWrite naming path when they cannot be read.
    void read(qint64 at, qsizetype n, QByteArray& out, const QString& path) const;
    // A source libzip reads the bytes from at zip_close; nullptr on failure.
    // The bytes must live until then.
    struct zip_source* source(struct zip* archive);

private:
    struct File;
    void spill();
    QByteArray head_;  // before the file's bytes; empty while there is no file
    QByteArray held_;
    QString folder_;
    bool spills_ = false;
    std::shared_ptr<File> file_;
};

// One replacement in a part's text; the edits of a part never overlap.
using Edit = TextSplice::Edit;

// The part's text doc with every edit made, in one pass (TextSplice); edits
// that overlap are a part this write cannot edit: failWrite names it.
QString spliced(const QString& doc, std::vector<Edit> edits, const QString& part, const QString& path);
QByteArray splicedUtf8(const QString& doc, std::vector<Edit> edits, const QString& part, const QString& path);

// Where an element sits in its part's text.
struct Span {
    qsizetype start = -1;        // its '<'
    qsizetype startTagEnd = -1;  // past the '>' of its start tag
    qsizetype closeStart = -1;   // the '<' of its end tag (startTagEnd when self-closing)
    qsizetype end = -1;          // past its end
    QString qualifiedName;
    bool selfClosing() const { return closeStart == startTagEnd && end == startTagEnd; }
    bool found() const { return start >= 0 && end >= 0; }
    QString prefix() const
    {
        const qsizetype colon = qualifiedName.indexOf(u':');
        return colon < 0 ? QString() : qualifiedName.left(colon + 1);
    }
};

// Follows one element while a part held in doc is streamed: call at its
// start token and at its end token.
void spanStart(Span& s, const QString& doc, Xml& xml);
void spanEnd(Span& s, const QString& doc, Xml& xml);

class PartStream;

// A part as an edit reads it: its text, or the bytes of a part that reads
// as plain UTF-8 (readsAsUtf8), never decoded whole, held or read again
// from the archive as a pass comes to them (streamed). Places in it (Span,
// Edit) count its own units: the text's UTF-16 units, or bytes past a
// byte-order mark, which a part written from it leaves out as one written
// from its text does. Copies share the text or bytes.
class GM_EXPORT PartText {
public:
    PartText() = default;  // an empty text
    PartText(const QString& text) : text_(text) {}  // NOLINT: a part's text is a part
    // bytes: readsAsUtf8(bytes) holds.
    static PartText utf8(const QByteArray& bytes);
    // The entry name of base, read once as a stream (PartStream) that
    // found it plain UTF-8, of size bytes past a mark of mark bytes: its
    // first bytes past the mark (head) are held, the rest read again from
    // base as a pass asks for them (Cursor), each read checked to give the
    // bytes read first (the archive's CRC over every byte, and their
    // count). The archive outlives the part and its copies.
    static PartText streamed(const Archive& base, const QString& name, const QString& path, qsizetype mark,
                             qsizetype size, const QByteArray& head);
    bool overBytes() const { return overBytes_; }
    bool streamed() const { return source_ != nullptr; }
    // A read again of a streamed part that failed (it cannot be read, or
    // changed since it was first read): the failure is the write's, not
    // one of the part's content.
    bool readAgainFailed() const;
    // Raises failRead: the streamed part read again is not what was read
    // first (readAgainFailed then says so).
    [[noreturn]] void changed() const;
    qsizetype size() const { return overBytes_ ? bytesSize() - skip_ : text_.size(); }
    // The text of n units from at.
    QString mid(qsizetype at, qsizetype n) const;
    // Of an ASCII character, from a place, as QString's do (-1: none).
    qsizetype indexOf(char c, qsizetype from) const;
    qsizetype lastIndexOf(char c, qsizetype from) const;
    // n units from at, as UTF-8. Of a streamed part, what lies past its
    // head is its bytes read again whole (and then held).
    void appendTo(PartBytes& out, qsizetype at, qsizetype n) const;
    void appendTo(QByteArray& out, qsizetype at, qsizetype n) const;

    // One pass's read of a streamed part again from its archive: forward,
    // a chunk at a time, holding none of it.
    class Cursor {
    public:
        ~Cursor();
        qsizetype position() const { return at_; }

    private:
        friend class PartText;
        std::unique_ptr<QIODevice> stream_;
        qsizetype at_ = 0;  // past the mark
    };
    // As appendTo, through cursor (opened when null) for the bytes of a
    // streamed part past its head: a pass whose places only go forward
    // holds none of them; one that goes back reads the part whole once
    // (and holds it). Raises failRead where the part cannot be read again
    // as it was read first.
    void appendTo(QByteArray& out, qsizetype at, qsizetype n, std::unique_ptr<Cursor>& cursor) const;
    void appendTo(PartBytes& out, qsizetype at, qsizetype n, std::unique_ptr<Cursor>& cursor) const;
    // Reads what is left of the part through cursor (when one was opened)
    // and checks that it gave every byte read first and no more, the
    // archive's CRC with them. Raises failRead where not.
    void finish(std::unique_ptr<Cursor>& cursor) const;

private:
    friend class PartReading;
    struct Source;
    qsizetype bytesSize() const;
    // The part's bytes whole, the mark included (read again, once, for a
    // streamed part).
    const QByteArray& bytes() const;
    QByteArrayView bytesAt(qsizetype at, qsizetype n) const;
    // Reads n bytes at at (past the mark) into each, a chunk at a time.
    void readAgain(qsizetype at, qsizetype n, std::unique_ptr<Cursor>& cursor,
                   const std::function<void(QByteArrayView)>& each) const;
    [[noreturn]] void failAgain(const QString& reason) const;
    QString text_;
    QByteArray bytes_;
    qsizetype skip_ = 0;  // the byte-order mark's bytes
    bool overBytes_ = false;
    std::shared_ptr<Source> source_;  // of a streamed part
};

// A part's entry streamed into a reader (Xml over it) and checked as it
// goes: its bytes must read as plain UTF-8 (Utf8Check; a stream that finds
// they do not ends early, plain() then false). Of the bytes passed on it
// holds those a PartReading over it may still look at (from the last place
// it found) and those from a place kept (keepFrom), never the part.
class GM_EXPORT PartStream : public PartDevice {
public:
    explicit PartStream(std::unique_ptr<QIODevice> entry);
    ~PartStream() override;
    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended_ && QIODevice::bytesAvailable() == 0; }
    QString refusal() const override;
    // False once a byte read does not read as plain UTF-8.
    bool plain() const { return !check_.failed(); }
    // Reads the rest of the entry (through its bounds: a refusal raises
    // failRead naming path) and finishes the check: whether every byte
    // reads as plain UTF-8.
    bool finish(const QString& path);
    // The bytes of the byte-order mark (0 or 3) and the bytes past it read so far.
    qsizetype mark() const { return mark_; }
    qsizetype size() const { return read_ - mark_; }
    // The bytes held from `from` to `to` (places past the mark).
    QByteArrayView held(qsizetype from, qsizetype to) const;
    qsizetype heldFrom() const { return start_ - mark_; }
    // Bytes before `before` may go, but those from the place kept.
    void release(qsizetype before);
    void keepFrom(qsizetype from) { keep_ = from; }

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QIODevice> entry_;
    Utf8Check check_;
    QByteArray held_;         // the part's bytes from start_ (counting the mark)
    qsizetype start_ = 0;     // of held_, in the part's bytes
    qsizetype read_ = 0;      // bytes read, the mark counted
    qsizetype mark_ = 0;
    qsizetype keep_ = std::numeric_limits<qsizetype>::max();  // past the mark; nothing from it goes
    bool markKnown_ = false;
    bool ended_ = false;
    bool draining_ = false;  // what is read now is only checked
};

// One reading of a PartText, streamed over its bytes, with the places of
// its elements in its units (as spanStart and spanEnd over a text give
// them). The reader's places only move forward, so finding them over the
// bytes is linear in the part.
class PartReading {
public:
    PartReading(const PartText& doc, const QString& part, const QString& path);
    // Over a part as it is streamed: the places found over the bytes the
    // stream holds, which go once found.
    PartReading(PartStream& stream, const QString& part, const QString& path);
    PartReading(const PartReading&) = delete;
    PartReading& operator=(const PartReading&) = delete;
    Xml& xml() { return *xml_; }
    // At an element's start token and at its end token.
    void start(Span& s);
    void end(Span& s);

private:
    // The byte of the part at the reader's offset (UTF-16 units).
    qsizetype byteAt(qint64 offset);
    // Of the last '<' at or before from, past the mark; -1 when none.
    qsizetype lastTagAt(qsizetype from) const;

    const PartText* doc_ = nullptr;
    PartStream* partStream_ = nullptr;
    QByteArrayView bytes_;  // past the mark, of a part held
    QBuffer stream_;
    std::optional<Xml> xml_;
    qsizetype byte_ = 0;  // past the mark
    qint64 units_ = 0;
};

// The start tag's text with the attribute set (added when absent).
QString withAttribute(QString tag, const QString& name, const QString& value);
QString withoutAttribute(QString tag, const QString& name);

// Edits that add children at the end of an element and, when count >= 0,
// set its count attribute.
std::vector<Edit> appendChildren(const QString& doc, const Span& s, const QString& children, qsizetype count);

struct ContentTypes {
    std::vector<std::pair<QString, QString>> defaults;   // extension, type
    std::vector<std::pair<QString, QString>> overrides;  // part name ("/xl/…"), type

    void setOverride(const QString& part, const QString& type);
    void removeOverride(const QString& part);
    QByteArray xml() const;
};

// A part's relationships in their order, written back whole.
struct Relationships {
    std::vector<Relationship> list;

    QString freeId() const;
    QByteArray xml() const;
};

Relationships readRelationships(const Archive& zip, const QString& part);

// The target to write in a relationship from a part in folder to entry.
QString relativeTarget(const QString& folder, const QString& entry);

class PackageEditor {
public:
    // Opens the base and reads its content types, its workbook part and the
    // workbook's relationships; a base without them raises failRead.
    explicit PackageEditor(const QString& basePath);

    const Archive& base() const { return base_; }
    ContentTypes& types() { return types_; }
    const QString& workbookPart() const { return wbPart_; }
    // The workbook part's text as the base holds it.
    const QString& workbookText() const { return wbText_; }
    Relationships& workbookRels() { return wbRels_; }
    const Relationships& workbookRels() const { return wbRels_; }
    const Relationship* workbookRel(const QString& id) const;
    // The lower-cased names of the base's entries.
    QSet<QString> entryNames() const;

    // An entry name in the workbook part's folder.
    QString inWorkbookFolder(const QString& fileName) const;
    // Relates the workbook part to part by type under a fresh id; the id.
    QString relateToWorkbook(const QString& part, const QString& type);
    // A part the base lacks, fileName in the workbook's folder, related to
    // the workbook part by type; its entry name.
    QString addWorkbookPart(const QString& fileName, const QString& type);

    // The entry's new bytes in place of the base's (or under that name at
    // the end when the base has none).
    void replace(const QString& entry, PartBytes data);
    // The entry's bytes as the package stands now: replaced, or the base's;
    // null when it is removed or there is none.
    QByteArray current(const QString& entry) const;
    // Leaves the entry and its content type out.
    void remove(const QString& entry);
    // A new entry at the end.
    void add(const QString& entry, PartBytes data);

    // Writes the package to outPath: base entries copied as they are stored
    // (compressed bytes and all), changed ones from their bytes (held, or
    // read from their files: PartBytes; a long one compressed at deflate's
    // quickest level), new ones at the
    // end, with the workbook's relationships and the content types as they
    // stand (the base's bytes while they are unchanged). Failures raise
    // failWrite naming path.
    void write(const QString& outPath, const QString& path);

private:
    Archive base_;
    ContentTypes types_;
    QString wbPart_, wbFolder_, wbText_;
    Relationships wbRels_;
    Relationships baseRels_;  // as the base has them
    ContentTypes baseTypes_;
    // lower-cased entry name -> (entry name, new bytes or removal)
    std::map<QString, std::pair<QString, std::optional<PartBytes>>> replaced_;
    std::vector<std::pair<QString, PartBytes>> added_;  // new entries in order
};

}  // namespace wb::parts
