// A parsed HTML document: decoded source text, our own node table built
// from gumbo's tree (given back node by node as it is read, so that the two
// are never held whole at once), the one outerHTML serialization with the
// spans of every node, and the load state ("loading"/"complete") with why a load left the
// document empty. A complete document never changes; it is shared as
// std::shared_ptr<const HtmlDocument>.
//
// Every parse is bounded by what it spends (ParseBudget.h): the processor
// time of gumbo's parse, the blocks and bytes gumbo takes, and the bytes of
// our tables and serialization. A parse past any limit, or one the system
// refuses memory anywhere in it, is left at once, all it allocated freed,
// and the document is the parse of "" (html, head and body) whose
// loadResult().failure is tooComplexText(). Our tables also refuse past
// their 32-bit indexes and spans.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/html/HtmlCollection.h"
#include "platform/html/HtmlElement.h"
#include "platform/html/HtmlNode.h"
#include "platform/html/ParseBudget.h"
#include "platform/runtime/Export.h"

namespace html {

class ElementPathTable;
class FormOwners;

// The failure of a document past its parse budget.
GM_EXPORT QString tooComplexText();

// How the content of a document was obtained. httpStatus: the status of the
// HTTP answer the document holds (0 for files, texts and failed loads);
// contentType: the Content-Type the content came with; failure: "" when
// content was loaded, otherwise why not.
struct LoadResult {
    qint32 httpStatus = 0;
    QString contentType;
    QString failure;
};

class GM_EXPORT HtmlDocument : public std::enable_shared_from_this<HtmlDocument> {
public:
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;
    ~HtmlDocument();

    // Complete documents.
    static std::shared_ptr<HtmlDocument> parse(const QByteArray& bytes, const QString& contentType,
                                               const QString& url);
    static std::shared_ptr<HtmlDocument> parseText(const QString& text, const QString& url);
    // A regular file of at most fileSizeCap() bytes; any other path gives the
    // empty document with loadResult().failure saying why.
    static std::shared_ptr<HtmlDocument> fromFile(const QString& absolutePath);

    // A document still loading: no nodes until finishLoading or finishEmpty.
    static std::shared_ptr<HtmlDocument> loading(const QString& url);
    void finishLoading(const QByteArray& bytes, const QString& contentType, const QString& finalUrl,
                       qint32 httpStatus = 0);
    // Completes as the parse of "" (html, head and body); failure says why.
    void finishEmpty(const QString& finalUrl, const QString& failure = {});
    // Keeps whatever performs the load alive until the document completes.
    void setLoadHandle(std::shared_ptr<void> handle);
    // Drops the load handle; the document stays "loading" for good and no
    // later finish changes it.
    void abandon();
    bool isAbandoned() const { return abandoned_; }

    const LoadResult& loadResult() const { return loadResult_; }
    QString readyState() const;
    QString URL() const { return url_; }
    QString encoding() const { return encoding_; }

    HtmlElement documentElement() const;
    HtmlCollection all() const;
    HtmlCollection forms() const;
    HtmlCollection getElementsByTagName(QStringView name) const;
    qint32 framesLength() const;

    // The decoded input: byte-order mark removed, lone surrogates as U+FFFD.
    const QString& sourceText() const { return source_; }
    // The outerHTML of documentElement, built once with every span.
    const QString& serialization() const { return serial_; }

    // ---- node table (tree order; read through HtmlNode and HtmlElement) ----
    enum NodeFlag : quint16 {
        kVoid = 1,          // no end tag, no children
        kVerbatim = 2,      // text children written unescaped
        kPreLike = 4,       // pre, textarea, listing: leading LF doubled
        kListed = 8,        // form-listed element
        kForm = 16,
        kSelect = 32,
        kOption = 64,
        kOptgroup = 128,
        kScript = 256,
        kRawContent = 512,  // content is raw text or RCDATA in the tokenizer
        kFrame = 1024,      // frame or iframe
        kDisabled = 2048,   // a disabled option or optgroup (an option also by its optgroup)
    };
    struct Attr {
        QString name;
        QString value;
    };
    struct GM_EXPORT Node {
        HtmlNode::Type type = HtmlNode::Type::Element;
        quint8 ns = 0;              // 0 HTML, 1 SVG, 2 MathML
        quint16 flags = 0;          // NodeFlag bits (HTML elements only)
        bool inTemplate = false;    // inside template content
        bool selected = false;      // option selectedness
        qint32 parent = -1;
        qint32 firstChild = -1;
        qint32 nextSibling = -1;
        qint32 subtreeEnd = 0;      // one past the last descendant
        qint32 attrBegin = 0;
        qint32 attrCount = 0;
        qint32 formOwner = -1;      // listed elements: the owning form
        SourceSpan source;
        SerialSpan serial;
        // An element's local name, "" for text and comments.
        const QString& name() const { return type == HtmlNode::Type::Element ? string : noString(); }
        // The data of text and comments, "" for an element.
        const QString& data() const { return type == HtmlNode::Type::Element ? noString() : string; }
        // The name of an element or the data of any other node: no node has
        // both, and a table of millions of nodes is smaller by the other.
        QString string;

    private:
        static const QString& noString();
    };
    const std::vector<Node>& nodes() const { return nodes_; }
    const std::vector<Attr>& attributes() const { return attrs_; }
    // All elements (template content excluded) in tree order.
    const std::shared_ptr<const std::vector<qint32>>& elementIndex() const { return all_; }
    // The controls of the form at formIndex (form elements() order).
    std::shared_ptr<const std::vector<qint32>> formControls(qint32 formIndex) const;
    // The element paths of every element (ElementPath.h), built on first use
    // of a complete document.
    const ElementPathTable& elementPaths() const;

private:
    HtmlDocument() = default;
    static std::shared_ptr<HtmlDocument> create();
    // utf8: the UTF-8 of text when the caller has it, else empty.
    void build(QString text, QByteArray utf8 = {});
    // Parses source_ into the tables (cleared first); false when past the
    // parse budget, with the tables left partial for build() to redo.
    bool buildWithin(QByteArray utf8);
    // Takes gumbo's tree apart (ParseBudget::release) as it is read, and
    // notes in owners what the form owners need of it.
    bool convert(const QByteArray& utf8, const void* gumboOutput, ParseBudget& budget, FormOwners& owners,
                 quint64& documentLeft);
    void computeSelectedness();
    void computeFormOwners(FormOwners& owners);
    quint64 serialLength() const;
    bool serialize(quint64 documentLeft);

    QString url_;
    QString encoding_;
    QString source_;
    QString serial_;
    bool complete_ = false;
    bool abandoned_ = false;
    LoadResult loadResult_;
    std::shared_ptr<void> loadHandle_;
    std::vector<Node> nodes_;
    std::vector<Attr> attrs_;
    std::shared_ptr<const std::vector<qint32>> all_ = std::make_shared<const std::vector<qint32>>();
    std::shared_ptr<const std::vector<qint32>> forms_ = std::make_shared<const std::vector<qint32>>();
    // formIndex -> its controls, parallel to forms_
    std::vector<std::shared_ptr<const std::vector<qint32>>> formControls_;
    bool selectable_ = false;  // the page has a select, option or optgroup
    mutable std::once_flag pathsOnce_;
    mutable std::unique_ptr<const ElementPathTable> paths_;
};

// Index of the first entry of sorted v that is >= value.
qint32 lowerBoundIndex(const std::vector<qint32>& v, qint32 value);

// HTML's white space: space, tab, line feed, form feed, carriage return.
inline bool isAsciiWhite(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0C || u == 0x0D;
}
bool asciiEqualsIgnoreCase(QStringView a, QStringView b);
QString asciiUpper(QString s);
QString asciiLower(QString s);

}  // namespace html
