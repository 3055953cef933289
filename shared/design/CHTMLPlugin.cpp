#include "shared/design/CHTMLPlugin.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>

#include "errors/ExceptionHandler.h"
#include "platform/html/Decoded.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/TextStream.h"
#include "platform/paths/Paths.h"
#include "platform/pump/EventPump.h"
#include "platform/regexp/ScriptRegExp.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Failure.h"
#include "shared/design/CleanseRewriters.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DocHandle.h"
#include "shared/design/EventTunnel.h"
#include "shared/design/IBrowser.h"
#include "shared/design/IRichPane.h"
#include "shared/design/FoldedMatches.h"
#include "shared/design/ITreeCtrl.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/DataPage.h"
#include "shared/model/TextSearch.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/Settings.h"
#include "shared/text/TextFilter.h"
#include "shared/text/TextReplace.h"
#include "shared/text/Transformations.h"
#include "shared/webpage/DocumentLoader.h"

namespace {

// Tells the relay (if any) that an active object changed. The relay and the
// value are copies, so listeners may replace either while it runs.
template <class T>
void raiseChange(const std::shared_ptr<EventTunnel> relay, void (EventTunnel::*raise)(std::shared_ptr<T>&),
                 const std::shared_ptr<T>& RHS)
{
    if (relay) {
        std::shared_ptr<T> value = RHS;
        (relay.get()->*raise)(value);
    }
}

const QString kResizedSelectionText = QStringLiteral(
    "Your Browser selection was automatically resized so that it contains valid underlying data.  Unfortunately, "
    "in the process a precise signature of your selection in the Selection pane could not be calculated.  Please "
    "reselect the beginning of the entity in the Selection Pane.");
const QString kResizedFieldText = QStringLiteral(
    "Your Browser selection was automatically resized so that it contains valid underlying data.  Unfortunately, "
    "in the process a precise signature of your field selection in the Selector pane could not be calculated.  "
    "Please reselect the field in the Selector Pane.");
const QString kResizeFailedText = QStringLiteral(
    "The Browser selection is either too small or it contains invconsistent HTML.  Unfortunately, the attempt at "
    "automatically make a valid selection failed.  Please try a different selection (either longer or shorter) that "
    "is inclusive of the field that you want to select.");

const QString kAddAttributeSource = QStringLiteral("HTMLPlugin.AddAttribute");

// The local file a Uri names: an absolute path, or a file: URL; "" otherwise.
QString localFileOf(const QString& uri)
{
    if (QDir::isAbsolutePath(uri))
        return uri;
    return DocumentLoader::localPathOf(uri);
}

bool isExistingFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString decodedFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseRuntime(75);
    return html::decodeDocument(file.readAll()).text;
}

// A UTF-16LE text file's bytes, byte-order mark first.
QByteArray utf16FileBytes(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return bytes;
}

// The cleansed working copy lives in the plug-in's private folder and goes
// with it, so nothing waits for it to reach the disk (no sync). The new copy
// is written beside the old one under a temporary name and renamed over it:
// until the rename the old copy stands, so a failed write (a full disk)
// raises 75 and leaves the copy that was there, or none, never a missing or
// partial one. The copy is UTF-8 after its byte-order mark, which the
// reader takes before any charset the page names: a page's copy costs about
// its own size, so a page the reader's file limit (html::fileSizeCap) takes
// is still taken once cleansed.
void writeWorkingCopy(const QString& path, const QString& text)
{
    QByteArray bytes("\xEF\xBB\xBF", 3);
    bytes.append(text.toUtf8());
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        raiseRuntime(75);
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        raiseRuntime(75);
    file.setAutoRemove(false);
}

// Whether a slice of the serialization holds a tag of an element that
// starts a block of its own: a selection across such a tag spans several
// blocks, a row rather than one field's text. What an svg or math element
// holds is drawn within the line as part of it, whatever its elements are
// named. A "<" not followed by a name and the end of a name is no tag.
bool crossesBlocks(QStringView html)
{
    const auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_'; };
    int foreign = 0;  // svg and math elements open in the slice
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        qsizetype i = at + 1;
        const bool endTag = i < html.size() && html[i] == u'/';
        if (endTag)
            ++i;
        const qsizetype nameStart = i;
        if (i == html.size() || !html[i].isLetter())
            continue;
        while (i < html.size() && isNameChar(html[i]))
            ++i;
        if (i < html.size() && html[i] != u'>' && html[i] != u'/' && !html[i].isSpace())
            continue;
        const QStringView name = html.mid(nameStart, i - nameStart);
        if (name.compare(u"svg", Qt::CaseInsensitive) == 0 || name.compare(u"math", Qt::CaseInsensitive) == 0)
            foreign = std::max(0, foreign + (endTag ? -1 : 1));
        else if (foreign == 0 && html::inlineKind(name) == html::InlineKind::Block)
            return true;
    }
    return false;
}

// The widening's tries after the first two: the start moves left a
// character a try, up to `tries` times, until the range's page text is
// found in source exactly once (then true, the range left there). Each
// try's HTML ends where the range's does, so the page text of the widest is
// made once, and each try's own text is told from it: the pass that makes
// page text, started at a try's first unit, reads as the widest's pass did
// from the first unit after it that settles the pass (a character of text,
// the ">" of a tag that decides the runs around it), so the try's text is
// the short head up to there made on its own, then the widest's text from
// there. The try is then counted in a table of where the source agrees with
// the widest's text (FoldedMatches: as the engine's search finds it).
// The search as it stood runs for a try whose first unit the widest's pass
// read inside markup or raw text, whose text no unit settles, that is not
// found (the source's shortening rules), or whose head the table cannot
// answer (one unit, more than a few places to look at). On pages decoded
// from bytes the first two need markup the text stream never starts a unit
// in, so a try costs its head plus O(1) lookups. A head runs from the try's
// start to the next unit that settles the pass: the next character of text,
// or sooner where the pass stands as at its start (after a block's tag).
// A head may be long (line breaks and inline tags with no text among them,
// after text: empty lines of inline tags kept in <pre>, where a blank waits
// for the text after them), but the tries that start among such units
// share it: their heads are the text of one pass over the stretch, each
// from where the pass reaches its begin standing as at its start, so the
// heads of a stretch cost one pass over it, not one each.
bool widenToUnique(html::TextRange& range, qint32 tries, const QString& source)
{
    const auto document = range.document();
    const QString& serialization = document->serialization();
    std::vector<qint32> begins;
    html::TextRange probe = range;
    for (qint32 i = 0; i < tries && probe.moveStart(html::Unit::Character, -1) != 0; ++i)
        begins.push_back(probe.sourceBegin());
    if (begins.empty())
        return false;
    const qint32 end = probe.sourceEnd();
    const qint32 widest = *std::min_element(begins.begin(), begins.end());
    const qint32 span = end - widest;
    std::vector<qint32> toPage;
    std::vector<quint8> readAs;
    const QString page =
        Transformations().NormalizeText(serialization.mid(widest, span), &toPage, &readAs);
    // settlesAt[k]: the first unit at or after k that settles the pass, and
    // does not split a surrogate pair from the unit after it; span if none.
    std::vector<qint32> settlesAt(size_t(span) + 1, span);
    for (qint32 k = span - 1; k >= 0; --k) {
        const bool splitsPair = k + 1 < span && serialization[widest + k].isHighSurrogate() &&
                                serialization[widest + k + 1].isLowSurrogate();
        settlesAt[size_t(k)] =
            (readAs[size_t(k)] & Transformations::kSettles) && !splitsPair ? k : settlesAt[size_t(k) + 1];
    }
    const FoldedMatches::Suffixes matches(source, page);
    constexpr qint32 kMostPlacesChecked = 64;
    const auto searchAsItStood = [&](QString text) {
        TagCalculator::Place place;
        return TagCalculator::findSelectionCore(source, text, 1, place) == 0;
    };
    // The tries whose text the same unit settles share that unit's
    // stretch: one pass makes the text from the leftmost of them (the
    // stretch's `from`) up to it, and a try whose begin that pass reaches
    // standing as at its start (kAsAtStart on the unit before) has the
    // pass's text from there as its head. So a stretch costs one pass and
    // one comparison of its text's end with the page's, and each try O(1)
    // beyond the table, however many tries start in it (empty lines of
    // inline tags in <pre>, each a try, waiting for the text after them).
    // Stretches of distinct settling units do not overlap: O(span) in all.
    // A try the pass does not reach as at its start makes its head alone.
    struct Stretch {
        qint32 settles = -1;
        qint32 from = 0;
        QString text;
        std::vector<qint32> at;
        std::vector<quint8> readAs;
        qint32 endAgrees = 0;  // units at the ends of text and the page before the settling unit's that agree
    } stretch;
    for (size_t t = 0; t < begins.size(); ++t) {
        const qint32 begin = begins[t];
        range.moveStart(html::Unit::Character, -1);
        const qint32 b = begin - widest;
        const qint32 settles = settlesAt[size_t(b)];
        // The range moves as the probe did: its HTML is [begin, end).
        if (!(readAs[size_t(b)] & Transformations::kOutsideMarkup) || settles == span) {
            if (searchAsItStood(Transformations().NormalizeText(range.htmlText())))
                return true;
            continue;
        }
        const qint32 x = settles + 1;  // the try's text is head, then page from toPage[x]
        const qint32 headAt = toPage[size_t(b)];
        const qint32 tailAt = toPage[size_t(x)];
        if (stretch.settles != settles || b < stretch.from) {
            // Begins fall, and settlesAt with them: the stretch's tries follow this one.
            stretch.settles = settles;
            stretch.from = b;
            for (size_t u = t + 1; u < begins.size() && settlesAt[size_t(begins[u] - widest)] == settles; ++u) {
                if (readAs[size_t(begins[u] - widest)] & Transformations::kOutsideMarkup)
                    stretch.from = begins[u] - widest;
            }
            stretch.text = Transformations().NormalizeText(serialization.mid(widest + stretch.from, x - stretch.from),
                                                           &stretch.at, &stretch.readAs);
            qint32 agree = 0;
            const qint32 most = std::min(qint32(stretch.text.size()), tailAt);
            while (agree < most && stretch.text[stretch.text.size() - 1 - agree] == page[tailAt - 1 - agree])
                ++agree;
            stretch.endAgrees = agree;
        }
        const qint32 inStretch = b - stretch.from;
        const bool fromStretch =
            inStretch == 0 || (stretch.readAs[size_t(inStretch - 1)] & Transformations::kAsAtStart);
        QString ownHead;
        if (!fromStretch)
            ownHead = Transformations().NormalizeText(serialization.mid(begin, x - b));
        const QStringView head =
            fromStretch ? QStringView(stretch.text).mid(stretch.at[size_t(inStretch)]) : QStringView(ownHead);
        const qint32 tailLength = qint32(page.size()) - tailAt;
        if (head.isEmpty() && tailLength == 0)
            continue;  // nothing to find
        const bool headOnPage = tailAt - headAt == head.size() &&
                                (fromStretch ? head.size() <= stretch.endAgrees
                                             : QStringView(page).mid(headAt, tailAt - headAt) == head);
        qint32 found = -1;
        if (headOnPage)
            found = matches.count(tailLength + qint32(head.size()));
        else
            found = matches.countWithHead(head, tailLength, kMostPlacesChecked);
        if (found == 1)
            return true;
        if (found >= 2)
            continue;
        if (searchAsItStood(head.toString() + page.mid(tailAt)))
            return true;
    }
    return false;
}

// html with each run of tags that holds a block's tag made one blank (none
// at either end, nor beside a blank already there), other tags kept: the
// words of lines that stood in blocks of their own stay apart once the tags
// are taken out.
QString blockTagsAsBlanks(QStringView html)
{
    QString out;
    out.reserve(html.size());
    bool blank = false;  // a block's tag since the last character kept
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(u'<', i);
        const qsizetype gt = lt < 0 ? -1 : html.indexOf(u'>', lt);
        const qsizetype textEnd = gt < 0 ? html.size() : lt;
        if (textEnd > i) {
            if (blank && !out.isEmpty() && !out.back().isSpace() && !html[i].isSpace())
                out += u' ';
            blank = false;
            out += html.mid(i, textEnd - i);
        }
        if (gt < 0)
            break;
        const QStringView tag = html.mid(lt, gt + 1 - lt);
        if (crossesBlocks(tag))
            blank = true;
        else
            out += tag;
        i = gt + 1;
    }
    return out;
}

// Occurrences of needle, overlapping ones included, up to cap + 1.
qint32 countText(QStringView text, QStringView needle, qint32 cap)
{
    qint32 count = 0;
    for (qsizetype at = instrText(text, needle); at >= 0; at = instrText(text, needle, at + 1)) {
        if (++count > cap)
            break;
    }
    return count;
}

// The first line of a failure's description without its trailing blank: a
// failure that passed labelled frames carries the whole report, which
// starts with the raising description.
QString reasonOf(const Failure& failure)
{
    QString reason = failure.description().section(QLatin1Char('\n'), 0, 0);
    reason.remove(QLatin1Char('\r'));
    while (reason.endsWith(QLatin1Char(' ')))
        reason.chop(1);
    return reason;
}

Failure openFailed(const QString& uri, const QString& reason)
{
    return Failure(design::err::kOpenFailed, QStringLiteral("CHTMLPlugin"),
                   QStringLiteral("The document ") + uri + QStringLiteral(" could not be opened: ") + reason
                       + (reason.endsWith(u'.') ? QString() : QStringLiteral(".")));
}

// The cleanse rewriters work on text in memory; a failing one leaves it.
QString cleanDocument(QString text)
{
    const qsizetype s = instrText(text, u"<HTML>") + 1;
    const qsizetype e = text.lastIndexOf(QStringLiteral("</HTML>"), -1, Qt::CaseInsensitive) + 1;
    const qsizetype len = e - s - 6;
    // len is compared with s, as the method always did: a long prolog stays.
    if (s > 0 && len > s)
        text = text.mid(s - 1 + 6, len);
    text.remove(QStringLiteral("<HTML>"), Qt::CaseInsensitive);
    text.remove(QStringLiteral("</HTML>"), Qt::CaseInsensitive);
    text = QStringLiteral("<HTML>") + text + QStringLiteral("</HTML>");
    return replaceAll(text, u"OnError=", u"OnEror=", Qt::CaseInsensitive);
}

QString regExReplace(const QString& text, const QString& pattern, const QString& replacement)
{
    if (pattern.isEmpty())
        return text;
    ScriptRegExp re;
    re.setPattern(pattern);
    re.setIgnoreCase(false);
    re.setGlobal(true);
    return re.Replace(text, replacement);
}

QString removeStart(const QString& text, const QString& length)
{
    const qint32 n = rt::CLng(Variant(length));
    if (n < 0)
        raiseRuntime(5);
    return text.mid(n);
}

}  // namespace

CHTMLPlugin::CHTMLPlugin() = default;

CHTMLPlugin::~CHTMLPlugin()
{
    QObject::disconnect(documentHook_);
    dropWorkingCopy();
    copyDir_.reset();  // removes the private folder
}

std::shared_ptr<CHTMLPlugin> CHTMLPlugin::create() { return std::shared_ptr<CHTMLPlugin>(new CHTMLPlugin()); }

void CHTMLPlugin::setDocumentOpener(DocumentOpener opener) { opener_ = std::move(opener); }

IRichPane* CHTMLPlugin::pane() const
{
    if (!selectedRTB_)
        raiseRuntime(91);
    return selectedRTB_.data();
}

IBrowser* CHTMLPlugin::browser() const
{
    if (!browser_)
        raiseRuntime(91);
    return browser_.data();
}

// ---- Plain members ----

void CHTMLPlugin::setDocType(const QString& vData) { docType_ = vData; }

void CHTMLPlugin::setTreeCtrl(ITreeCtrl* RHS) { tree_ = RHS; }
ITreeCtrl* CHTMLPlugin::TreeCtrl() const { return tree_.data(); }
void CHTMLPlugin::setSelectedRTB(IRichPane* RHS) { selectedRTB_ = RHS; }
IRichPane* CHTMLPlugin::SelectedRTB() const { return selectedRTB_.data(); }
void CHTMLPlugin::setSourceRTB(IRichPane* RHS) { sourceRTB_ = RHS; }
IRichPane* CHTMLPlugin::SourceRTB() const { return sourceRTB_.data(); }
void CHTMLPlugin::setBrowserCtrl(IBrowser* RHS) { browser_ = RHS; }
IBrowser* CHTMLPlugin::BrowserCtrl() const { return browser_.data(); }
void CHTMLPlugin::setEventSvc(const std::shared_ptr<EventTunnel>& RHS) { eventSvc_ = RHS; }

void CHTMLPlugin::setActiveDocument(const std::shared_ptr<DocHandle>& RHS)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        QObject::disconnect(documentHook_);
        activeDocument_ = RHS;
        if (RHS)
            documentHook_ = QObject::connect(RHS.get(), &DocHandle::onselectionchange, this,
                                             &CHTMLPlugin::onSelectionChange, Qt::DirectConnection);
        raiseChange(eventSvc_, &EventTunnel::RaiseActiveDocChange, RHS);
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_ActiveDocument(RHS)", RHS)
}

void CHTMLPlugin::setActiveDPage(const std::shared_ptr<UI_DataPage>& RHS)
{
    GM_TRY
    {
        activeDPage_ = RHS;
        raiseChange(eventSvc_, &EventTunnel::RaiseActiveDpageChange, RHS);
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_ActiveDPage(RHS)", RHS)
}

void CHTMLPlugin::setActiveEnt(const std::shared_ptr<UI_Entity>& RHS)
{
    GM_TRY
    {
        activeEnt_ = RHS;
        raiseChange(eventSvc_, &EventTunnel::RaiseActiveEntChange, RHS);
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_ActiveEnt(RHS)", RHS)
}

void CHTMLPlugin::setActiveAttrib(const std::shared_ptr<UI_Attrib>& RHS)
{
    GM_TRY
    {
        activeAttrib_ = RHS;
        raiseChange(eventSvc_, &EventTunnel::RaiseActiveAttribChange, RHS);
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_ActiveAttrib(RHS)", RHS)
}

void CHTMLPlugin::setSourceText(const QString& RHS) { sourceText_ = RHS; }

QString CHTMLPlugin::SourceText()
{
    GM_TRY
    {
        if (sourceText_.isEmpty())
            GetSource();
        return sourceText_;
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_SourceText")
}

// ---- Documents and source text ----

QString CHTMLPlugin::readDocumentFile(const QString& uri) const
{
    if (!copyPath_.isEmpty() && uri == copyUri_)
        return decodedFile(copyPath_);
    return decodedFile(localFileOf(uri));
}

QString CHTMLPlugin::GetSource()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const std::shared_ptr<DocHandle> document = activeDocument_;
        const QString file = (!copyPath_.isEmpty() && docPath_ == copyUri_) ? copyPath_ : localFileOf(docPath_);
        QString text;
        if (!document) {
            if (isExistingFile(file))
                text = readDocumentFile(docPath_);
        } else {
            const auto model = document->model();
            if (isExistingFile(file) && model && model->all().length() <= 5)
                text = readDocumentFile(docPath_);
            else if (model)
                text = model->serialization();
        }
        text = Transformations().NormalizeText(text);
        setSourceText(text);
        return text;
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_GetSource")
}

qint32 CHTMLPlugin::EmbeddedDocCount()
{
    GM_TRY
    {
        if (!activeDocument_ || !activeDocument_->model())
            raiseRuntime(91);
        return activeDocument_->model()->framesLength();
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_EmbeddedDocCount")
}

bool CHTMLPlugin::IsReady(bool CheckActiveDPage, bool CheckActiveEnt, bool CheckActiveAttrib,
                          bool CheckActiveDocument, bool CheckSourceText, bool CheckTreeCtrl, bool CheckSourceRTB,
                          bool CheckSelectedRTB, bool CheckBrowserCtrl)
{
    GM_TRY
    {
        if (CheckActiveDPage && !activeDPage_)
            return false;
        if (CheckActiveEnt && !activeEnt_)
            return false;
        if (CheckActiveAttrib && !activeAttrib_)
            return false;
        if (CheckActiveDocument && !activeDocument_)
            return false;
        if (CheckSourceText && GetSource().isEmpty())
            return false;
        if (CheckTreeCtrl && !tree_)
            return false;
        if (CheckSourceRTB && !sourceRTB_)
            return false;
        if (CheckSelectedRTB && !selectedRTB_)
            return false;
        if (CheckBrowserCtrl && !browser_)
            return false;
        return true;
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_IsReady(CheckActiveDPage,CheckActiveEnt,CheckActiveAttrib,CheckActiveDocument,"
             "CheckSourceText,CheckTreeCtrl,CheckSourceRTB,CheckSelectedRTB,CheckBrowserCtrl)",
             CheckActiveDPage, CheckActiveEnt, CheckActiveAttrib, CheckActiveDocument, CheckSourceText,
             CheckTreeCtrl, CheckSourceRTB, CheckSelectedRTB, CheckBrowserCtrl)
}

Variant CHTMLPlugin::OpenDocument(const QString& Uri)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        // Never the previous document: a failed open leaves none.
        setSourceText(QString());
        setActiveDocument(nullptr);
        if (!copyPath_.isEmpty() && copyUri_ != Uri)
            dropWorkingCopy();
        docPath_ = Uri;

        pump::EventPump& pump = pump::EventPump::instance();
        const qint64 startMs = pump.clock().now();
        std::shared_ptr<DocHandle> document;
        try {
            if (!copyPath_.isEmpty())
                document = DocHandle::fromFile(copyPath_);
            else
                document = opener_ ? opener_(Uri) : DocHandle::open(Uri);
        } catch (const Failure& failure) {
            throw openFailed(Uri, reasonOf(failure));
        }
        if (!document)
            throw openFailed(Uri, QStringLiteral("Object variable or With block variable not set"));
        setActiveDocument(document);

        // An answer with an error status is the server's refusal, never
        // the document: its page is not read as data.
        const auto failIfFailed = [&] {
            if (document->readyState() != QLatin1String("complete"))
                return;
            if (!document->failure().isEmpty()) {
                setActiveDocument(nullptr);
                throw openFailed(Uri, document->failure());
            }
            const qint32 status = document->httpStatus();
            if (status != 0 && (status < 200 || status > 299)) {
                setActiveDocument(nullptr);
                throw openFailed(Uri, QStringLiteral("the server answered with the status ") + QString::number(status));
            }
        };
        failIfFailed();
        while (true) {
            pump.pumpOnce();
            if (pump.clock().now() - startMs > kOpenLimitMs) {
                if (document->readyState() == QLatin1String("interactive"))
                    break;
                if (document->readyState() != QLatin1String("complete")) {
                    document->abandon();
                    setActiveDocument(nullptr);
                    throw Failure(design::err::kOpenTimeout, QStringLiteral("CHTMLPlugin"),
                                  QStringLiteral("Timeout occurred trying to open the document ") + Uri +
                                      QStringLiteral("."));
                }
            }
            if (document->readyState() == QLatin1String("complete")) {
                failIfFailed();
                break;
            }
            const qint64 left = kOpenLimitMs - (pump.clock().now() - startMs);
            pump.waitFor(int(std::clamp<qint64>(left, 1, 1000)),
                         [&] { return document->readyState() == QLatin1String("complete"); });
        }
        return Variant();
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_OpenDocument(URI)", Uri)
}

void CHTMLPlugin::dropWorkingCopy()
{
    // The private folder stays for the next document's copy: making and
    // removing a folder per document costs more than the cleanse itself.
    if (!copyPath_.isEmpty())
        QFile::remove(copyPath_);
    copyPath_.clear();
    copyUri_.clear();
}

void CHTMLPlugin::CleanseDocument(const QString& Uri, const QString& CleanseMethod, const QString& Parameters)
{
    cleanseFailures_.clear();
    // Keeps the failure in flight for the package run; called in a handler.
    const auto noteFailure = [this] {
        try {
            try {
                throw;
            } catch (const Failure& failure) {
                cleanseFailures_.push_back(failure);
            } catch (...) {
                cleanseFailures_.push_back(
                    errors::currentExceptionAsFailure(QStringLiteral("CHTMLPlugin.CleanseDocument")));
            }
        } catch (...) {
            // Cleansing never fails, not even to say why it failed.
        }
    };
    try {
        const QString method = CleanseMethod.toUpper();
        if (method == QLatin1String("NONE"))
            return;
        if (!copyPath_.isEmpty() && copyUri_ != Uri)
            dropWorkingCopy();
        const QString file = localFileOf(Uri);
        if (copyPath_.isEmpty() && !isExistingFile(file))
            return;  // not a local file: left alone
        QString text = copyPath_.isEmpty() ? decodedFile(file) : decodedFile(copyPath_);

        const QStringList items = Parameters.split(QLatin1Char(','));
        const auto step = [&text, &noteFailure](const std::function<QString(const QString&)>& rewrite) {
            try {
                text = rewrite(text);
            } catch (...) {
                // A failing step is skipped; the text stays as it was.
                noteFailure();
            }
        };
        const auto item = [&items](int i) -> QString {
            if (i >= items.size())
                raiseRuntime(9);
            return items.at(i);
        };
        if (method == QLatin1String("REMOVESTART")) {
            step([&](const QString& t) { return removeStart(t, item(0)); });
            step(cleanDocument);
        } else {
            step(cleanDocument);
            if (method == QLatin1String("OBJECTS"))
                step([](const QString& t) { return cleanse::removeTags(t, u"<Object", u"</Object>"); });
            else if (method == QLatin1String("REPLACE"))
                step([&](const QString& t) { return replaceAll(t, item(0), item(1), Qt::CaseInsensitive); });
            else if (method == QLatin1String("REMOVETAGS"))
                step([&](const QString& t) { return cleanse::removeTags(t, item(0), item(1)); });
            else if (method == QLatin1String("REGEXREPLACE"))
                step([&](const QString& t) { return regExReplace(t, item(0), item(1)); });
        }

        if (!copyPath_.isEmpty()) {
            writeWorkingCopy(copyPath_, text);
            return;
        }
        if (!copyDir_ || !QFileInfo(copyDir_->path()).isDir()) {
            const QString temp = paths::dataRoot() + QStringLiteral("/Temp");
            QDir().mkpath(temp);
            auto dir = std::make_unique<QTemporaryDir>(temp + QStringLiteral("/cleanse-XXXXXX"));
            if (!dir->isValid())
                return;
            copyDir_ = std::move(dir);
        }
        // The first copy is the document's only once it is written: until
        // then the document is read from its own file.
        const QString copy = copyDir_->filePath(QFileInfo(file).fileName().isEmpty() ? QStringLiteral("document.htm")
                                                                                      : QFileInfo(file).fileName());
        writeWorkingCopy(copy, text);
        copyPath_ = copy;
        copyUri_ = Uri;
    } catch (...) {
        // Cleansing never fails.
        noteFailure();
    }
}

// ---- Selections ----

html::TextRange CHTMLPlugin::currentSelection() const { return browser()->selection(); }

void CHTMLPlugin::reattach()
{
    IBrowser* b = browser();
    const std::shared_ptr<DocHandle> shown = b->Document();
    if (shown != activeDocument_)
        setActiveDocument(shown);
}

qint32 CHTMLPlugin::GetLengthInWords(html::TextRange& TextRange)
{
    GM_TRY
    {
        qint32 n = 0;
        while (TextRange.compareEndPoints(html::EndPoints::StartToEnd, TextRange) < 0) {
            TextRange.moveEnd(html::Unit::Word, -1);
            ++n;
        }
        return n;
    }
    GM_CATCH("CHTMLPlugin.GetLengthInWords(TextRange)", Variant(QStringLiteral("{TextRange}")))
}

void CHTMLPlugin::measure(html::TextRange range, qint32& SelStart, qint32& SelLength)
{
    SelLength = GetLengthInWords(range);
    SelStart = -range.move(html::Unit::Word, -999999999);
}

void CHTMLPlugin::GetBrowserSelection(qint32& SelStart, qint32& SelLength)
{
    GM_TRY { measure(currentSelection(), SelStart, SelLength); }
    GM_CATCH("CHTMLPlugin.IDocPlugin_GetBrowserSelection(SelStart,SelLength)", SelStart, SelLength)
}

html::TextRange CHTMLPlugin::wordRange(qint32 start, qint32 length) const
{
    html::TextRange range = currentSelection();
    range.move(html::Unit::Word, -99999999);
    range.moveEnd(html::Unit::Word, start + length);
    range.moveStart(html::Unit::Word, start);
    return range;
}

void CHTMLPlugin::selectWords(qint32 SelStart, qint32 SelLength)
{
    reattach();
    const html::TextRange current = currentSelection();
    const html::TextRange target = wordRange(SelStart, SelLength);
    if (current.compareEndPoints(html::EndPoints::StartToStart, target) != 0 ||
        current.compareEndPoints(html::EndPoints::EndToEnd, target) != 0)
        browser()->select(target);
}

void CHTMLPlugin::SetBrowserSelection(qint32 SelStart, qint32& SelLength)
{
    const auto self = shared_from_this();
    for (qint32 attempt = 1;; ++attempt) {
        try {
            selectWords(SelStart, SelLength);
            return;
        } catch (...) {
            if (attempt < kSetSelectionTries)
                continue;
            errors::rethrowWithFrame("CHTMLPlugin.IDocPlugin_SetBrowserSelection(SelStart,SelLength)",
                                     errors::argValues(SelStart, SelLength));
        }
    }
}

void CHTMLPlugin::ShowEntity()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const std::shared_ptr<UI_Entity> dataset = activeEnt_;
        if (!dataset)
            raiseRuntime(91);
        reattach();
        browser()->select(wordRange(dataset->SelStart(), dataset->SelLength()));
        // The row starts where the run starts it; the pane's own offset is
        // only for a pane that does not hold that place.
        if (!selectSourceInPane(dataset->startPos(), 0, dataset->SubSelLength())) {
            pane()->setSelStart(dataset->SubSelStart());
            pane()->setSelLength(dataset->SubSelLength());
        }
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_ShowEntity")
}

void CHTMLPlugin::ShowAttrib()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const std::shared_ptr<UI_Attrib> field = activeAttrib_;
        if (!field)
            raiseRuntime(91);
        reattach();
        // The marks cover the characters the run cuts: the field's place in
        // the page text, carried into the page's document and into the
        // refilled pane through the one map between the page text and the
        // document. The stored word range is the browser selection the
        // field was taken from, which the search for a selection found once
        // in the page may have widened into the cells before it: it serves
        // only a page text that was not made of the shown document. The
        // pane's stored offset holds only for a pane that does not hold the
        // field's place.
        html::TextRange marked;
        if (!sourceRange(field->Attributestart(), field->AttributeLength(), &marked))
            marked = wordRange(field->SelectionStart(), field->SelectionLength());
        browser()->select(marked);
        if (!selectSourceInPane(field->Attributestart(), field->AttributeLength(), 0)) {
            pane()->setSelStart(field->SubSelAttribStart());
            pane()->setSelLength(field->AttributeLength());
        }
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_ShowAttrib")
}

QString CHTMLPlugin::GetSelectedText()
{
    try {
        const auto self = shared_from_this();
        const html::TextRange range = currentSelection();
        IRichPane* p = pane();
        const QString markup = range.htmlText();
        // The normalisation lets pending events run: the pane is filled and
        // selected in afterwards, with nothing run in between.
        std::vector<qint32> toPane;
        const QString text = Transformations().NormalizeText(markup, &toPane);
        paneOrigin_ = PaneOrigin();
        p->setText(text);
        if (!selectedRTB_)
            return QString();
        if (range.start() == range.end())
            return selectedRTB_->Text();
        paneOrigin_ = PaneOrigin{range.document(), range.sourceBegin(), text, std::move(toPane)};
        // The sub-selection is the HTML from the first selected character
        // to the last, inline markup included, at the place selected (not
        // the first place the same text stands in the pane). A selection
        // across blocks (a row of cells) gets only the caret, at the start
        // of its HTML: after any indentation before the row's first tag,
        // where a dataset taken from the pane starts its rows.
        qint32 caret = 0;
        while (caret < text.size() && text[caret].isSpace())
            ++caret;
        if (caret < text.size())
            selectedRTB_->setSelStart(caret);
        const qint32 caretPlaced = selectedRTB_ ? selectedRTB_->SelStart() : -1;
        const auto stream = html::TextStream::of(range.document());
        qint32 first = range.start();
        qint32 last = range.end();
        while (first < last && stream->unit(first).blank)
            ++first;
        while (last > first && stream->unit(last - 1).blank)
            --last;
        if (first < last) {
            const qint32 begin = stream->unit(first).rBegin;
            const qint32 end = stream->unit(last - 1).rEnd;
            if (!crossesBlocks(QStringView(range.document()->serialization()).mid(begin, end - begin))) {
                selectSpanInPane(begin, end);
            } else {
                // Kept for a field, which takes the span (SelectDraggedSpan).
                paneOrigin_.dragBegin = begin;
                paneOrigin_.dragEnd = end;
                paneOrigin_.dragCaret = caretPlaced;
            }
        }
        return selectedRTB_ ? selectedRTB_->Text() : QString();
    } catch (...) {
        return QString();
    }
}

bool CHTMLPlugin::SelectDraggedSpan()
{
    const PaneOrigin& o = paneOrigin_;
    if (o.dragBegin < 0 || !selectedRTB_ || selectedRTB_->Text() != o.text || selectedRTB_->SelLength() != 0 ||
        selectedRTB_->SelStart() != o.dragCaret)
        return false;
    return selectSpanInPane(o.dragBegin, o.dragEnd);
}

bool CHTMLPlugin::selectSpanInPane(qint32 begin, qint32 end)
{
    const PaneOrigin& o = paneOrigin_;
    if (!selectedRTB_ || !o.document || selectedRTB_->Text() != o.text)
        return false;
    const qint32 from = begin - o.begin;
    const qint32 to = end - o.begin;
    if (from < 0 || to < from || to >= qint32(o.toPane.size()))
        return false;
    selectedRTB_->setSelStart(o.toPane[size_t(from)]);
    selectedRTB_->setSelLength(o.toPane[size_t(to)] - o.toPane[size_t(from)]);
    return true;
}

bool CHTMLPlugin::sourceSpan(const std::shared_ptr<const html::HtmlDocument>& document, qint32 start, qint32 length,
                             qint32* begin, qint32* end)
{
    if (!document || start < 1 || length < 0)
        return false;
    const QString source = SourceText();
    if (sourceMap_.document != document || sourceMap_.source != source) {
        std::vector<qint32> positions;
        const QString text = Transformations().NormalizeText(document->serialization(), &positions);
        // A source read from the document's file instead has no map here.
        sourceMap_ = SourceMap{document, source, text == source ? std::move(positions) : std::vector<qint32>()};
    }
    const std::vector<qint32>& toSource = sourceMap_.toSource;
    if (toSource.empty() || qsizetype(start) - 1 + length > source.size())
        return false;
    // Of the serialization units at one source position (a run taken out and
    // the unit after it) the start takes the last, the end the first.
    const auto first = std::upper_bound(toSource.begin(), toSource.end(), start - 1) - 1;
    const auto last = length == 0 ? first : std::lower_bound(toSource.begin(), toSource.end(), start - 1 + length);
    if (first < toSource.begin() || last == toSource.end())
        return false;
    *begin = qint32(first - toSource.begin());
    *end = qint32(last - toSource.begin());
    return true;
}

bool CHTMLPlugin::selectSourceInPane(qint32 start, qint32 length, qint32 paneLength)
{
    const PaneOrigin& o = paneOrigin_;
    if (!selectedRTB_ || !o.document || selectedRTB_->Text() != o.text)
        return false;
    qint32 begin = 0;
    qint32 end = 0;
    if (!sourceSpan(o.document, start, length, &begin, &end) || !selectSpanInPane(begin, end))
        return false;
    if (length == 0)
        selectedRTB_->setSelLength(paneLength);
    return true;
}

bool CHTMLPlugin::sourceRange(qint32 start, qint32 length, html::TextRange* range)
{
    const std::shared_ptr<DocHandle> shown = browser()->Document();
    const std::shared_ptr<const html::HtmlDocument> document = shown ? shown->model() : nullptr;
    qint32 begin = 0;
    qint32 end = 0;
    if (length < 1 || !sourceSpan(document, start, length, &begin, &end))
        return false;
    // The units are in serialization order: the range runs from the first
    // unit that ends after begin to the first that starts at or after end
    // (markup between units is no unit of the range).
    const auto stream = html::TextStream::of(document);
    qint32 lo = 0;
    qint32 hi = stream->size();
    while (lo < hi) {
        const qint32 mid = lo + (hi - lo) / 2;
        if (stream->unit(mid).rEnd <= begin)
            lo = mid + 1;
        else
            hi = mid;
    }
    const qint32 from = lo;
    hi = stream->size();
    while (lo < hi) {
        const qint32 mid = lo + (hi - lo) / 2;
        if (stream->unit(mid).rBegin < end)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo <= from)
        return false;
    *range = html::TextRange(document, from, lo);
    return true;
}

bool CHTMLPlugin::subSelectionSpan(qint32* begin, qint32* end) const
{
    const PaneOrigin& o = paneOrigin_;
    if (!selectedRTB_ || !o.document || selectedRTB_->Text() != o.text)
        return false;
    const qint32 start = selectedRTB_->SelStart();
    const qint32 stop = start + selectedRTB_->SelLength();
    if (start < 0 || stop > o.text.size())
        return false;
    // Positions are in order; of the offsets at one position (a run of line
    // breaks and what follows it) the start takes the last, the end the first.
    const auto first = std::upper_bound(o.toPane.begin(), o.toPane.end(), start) - 1;
    const auto last = std::lower_bound(o.toPane.begin(), o.toPane.end(), stop);
    if (first < o.toPane.begin() || last == o.toPane.end())
        return false;
    *begin = o.begin + qint32(first - o.toPane.begin());
    *end = o.begin + qint32(last - o.toPane.begin());
    return true;
}

void CHTMLPlugin::onSelectionChange()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        reattach();
        if (!frozen_) {
            GetSelectedText();
        } else if (frozenSelStart_ > 0) {
            qint32 start = 0;
            qint32 length = 0;
            GetBrowserSelection(start, length);
            if (start != frozenSelStart_ || length != frozenSelLength_) {
                qint32 frozenLength = frozenSelLength_;
                SetBrowserSelection(frozenSelStart_, frozenLength);
            }
        }
    }
    GM_CATCH("CHTMLPlugin.mvarActiveDocument_onselectionchange")
}

void CHTMLPlugin::setIsBrowserSelFrozen(bool RHS)
{
    if (RHS) {
        try {
            qint32 start = 0;
            qint32 length = 0;
            GetBrowserSelection(start, length);
            frozenSelStart_ = start;
            frozenSelLength_ = length;
        } catch (...) {
            // Freezing ignores a selection it cannot measure.
        }
    }
    frozen_ = RHS;
}

bool CHTMLPlugin::GetValidSelection(html::TextRange& SelRange, qint32 MaxExpandWrds)
{
    GM_TRY
    {
        return validSelectionIn(SourceText(), SelRange, MaxExpandWrds);
    }
    GM_CATCH("CHTMLPlugin.GetValidSelection(SelRange,MaxExpandWrds)", Variant(QStringLiteral("{TextRange}")),
             MaxExpandWrds)
}

bool CHTMLPlugin::validSelectionIn(const QString& source, html::TextRange& SelRange, qint32 MaxExpandWrds)
{
    // Each try searches without building an error report: thousands of
    // failed tries in a row are expected.
    const auto tryRange = [&]() -> qint32 {
        QString text = Transformations().NormalizeText(SelRange.htmlText());
        TagCalculator::Place place;
        return TagCalculator::findSelectionCore(source, text, 1, place);
    };
    const auto widening = [](qint32 number) {
        return number == design::err::kSelectionNotFound || number == design::err::kSelectionNotUnique;
    };
    qint32 number = tryRange();
    if (number == 0)
        return true;
    if (!widening(number))
        raiseRuntime(number);
    SelRange.moveEnd(html::Unit::Character, -1);
    SelRange.moveStart(html::Unit::Character, 1);
    SelRange.moveEnd(html::Unit::Word, 1);
    SelRange.moveStart(html::Unit::Word, -1);
    number = tryRange();
    if (number == 0)
        return true;
    if (!widening(number))
        raiseRuntime(number);
    return widenToUnique(SelRange, MaxExpandWrds, source);
}

std::optional<TagCalculator::Place> CHTMLPlugin::resizedSearch(SearchFor mode, html::TextRange* resized)
{
    const auto self = shared_from_this();
    html::TextRange range = currentSelection();
    const QString source = SourceText();
    {
        QString outer = pane()->Text();
        TagCalculator::Place place;
        const qint32 number = TagCalculator::findSelectionCore(source, outer, pane()->SelStart(), place);
        if (number == 0) {
            if (resized)
                *resized = range;
            return place;
        }
    }
    QString t = pane()->SelText();
    if (t.isEmpty() && mode == SearchFor::CurrSelectionPos)
        t = pane()->Text().mid(pane()->SelStart(), 1);
    else if (t.isEmpty() && mode == SearchFor::SelectionInfo)
        t = pane()->Text();
    if (!GetValidSelection(range, 5000)) {
        if (mode == SearchFor::AddAttribute)
            throw Failure(design::err::kResizeFailed, kAddAttributeSource, kResizeFailedText);
        return std::nullopt;
    }
    if (resized)
        *resized = range;
    // The sub-selection stays bound to its place in the page: when the pane
    // held the text of a selection, the refilled pane selects the same
    // characters; only otherwise is its text looked for again.
    qint32 spanBegin = 0;
    qint32 spanEnd = 0;
    const bool placed = !pane()->SelText().isEmpty() && subSelectionSpan(&spanBegin, &spanEnd);
    browser()->select(range);
    if (!placed || !selectSpanInPane(spanBegin, spanEnd)) {
        if (countText(pane()->Text(), t, 2) != 1)
            throw Failure(design::err::kResizeLostSubSelection, kAddAttributeSource,
                          mode == SearchFor::AddAttribute ? kResizedFieldText : kResizedSelectionText);
        pane()->Find(t);
    }
    QString outer = pane()->Text();
    return TagCalculator().FindSelection(source, outer, pane()->SelStart());
}

qint32 CHTMLPlugin::CurrSelectionPos()
{
    GM_TRY
    {
        const auto place = resizedSearch(SearchFor::CurrSelectionPos);
        return place ? place->InnerSelPos : -1;
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_CurrSelectionPos")
}

void CHTMLPlugin::GetCurrentSelectionInfo(qint32& OuterSelPos, qint32& OuterSelLen, qint32& InnerSelPos)
{
    GM_TRY
    {
        if (const auto place = resizedSearch(SearchFor::SelectionInfo)) {
            OuterSelPos = place->OuterSelPos;
            OuterSelLen = place->OuterSelLen;
            InnerSelPos = place->InnerSelPos;
        }
    }
    GM_CATCH("CHTMLPlugin.GetCurrentSelectionInfo(OuterSelPos,OuterSelLen,InnerSelPos)", OuterSelPos, OuterSelLen,
             InnerSelPos)
}

// ---- Adding datapages, datasets and fields ----

std::shared_ptr<UI_DataPage> CHTMLPlugin::AddDataPage(QObject*)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        auto page = UI_DataPage::create();
        setActiveDPage(page);
        page->setDisplayName(page->GetNextDefaultName());
        page->setDescription(QString());
        page->setTemplateURL(browser()->LocationURL());
        page->setCalcObjNames(true);
        page->setTemplateFileName(QStringLiteral("D_") + page->DatapageId() + QStringLiteral(".htm"));
        page->setTemplatePath(WriteTemplate(nullptr));
        return page;
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_AddDataPage(ProgressBar)", Variant(QStringLiteral("{ProgressBar}")))
}

std::shared_ptr<UI_Entity> CHTMLPlugin::AddEntity(qint32 OccurCount, QObject*)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const html::TextRange range = currentSelection();
        const std::shared_ptr<UI_Entity> previous = activeEnt_;
        auto dataset = UI_Entity::create();
        setActiveEnt(dataset);
        bool added = false;
        try {
            dataset->setOccurCount(OccurCount);
            qint32 outerPos = 0;
            qint32 outerLen = 0;
            qint32 innerPos = 0;
            GetCurrentSelectionInfo(outerPos, outerLen, innerPos);
            dataset->setstartPos(innerPos);
            // Measured on the selection as the user made it, before any resize.
            qint32 selStart = 0;
            qint32 selLength = 0;
            measure(range, selStart, selLength);
            dataset->setSelLength(selLength);
            dataset->setSelStart(selStart);
            dataset->setSubSelLength(pane()->SelLength());
            dataset->setSubSelStart(pane()->SelStart());
            dataset->CalcInitStr(SourceText());
            const std::shared_ptr<UI_DataPage> page = activeDPage_;
            if (!page)
                raiseRuntime(91);
            page->Entities()->Add(dataset, QString(), true);
            added = true;
            dataset->setEntityName(page->Entities()->GetNextDefaultName());
            dataset->setTableName(
                page->Entities()->TestTblName(Database().MakeName(dataset->EntityName(), QString())));
            return dataset;
        } catch (...) {
            // Nothing of the failed dataset stays behind.
            if (added) {
                if (const auto page = activeDPage_) {
                    page->Entities()->Remove(Variant(dataset->Id()));
                    page->DataPage()->Entities()->Remove(Variant(dataset->Id()));
                }
            }
            setActiveEnt(previous);
            throw;
        }
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_AddEntity(OccurCount,ProgressBar)", OccurCount,
             Variant(QStringLiteral("{ProgressBar}")))
}

std::shared_ptr<UI_Attrib> CHTMLPlugin::AddAttribute(QObject*)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        html::TextRange range;
        const std::optional<TagCalculator::Place> place = resizedSearch(SearchFor::AddAttribute, &range);
        const std::shared_ptr<UI_Entity> dataset = activeEnt_;
        if (!dataset)
            raiseRuntime(91);
        // What a failure puts back: the field collection, order, steps and flags.
        const std::shared_ptr<UI_Attributes> oldFields = dataset->Attributes();
        std::vector<std::pair<std::shared_ptr<UI_Attrib>, qint16>> oldSteps;
        for (const auto& f : *oldFields)
            oldSteps.emplace_back(f, f->Step());
        const bool oldDirty = dataset->IsDirty();
        const std::shared_ptr<UI_Attrib> previous = activeAttrib_;

        auto field = UI_Attrib::create();
        setActiveAttrib(field);
        try {
            qint32 selStart = 0;
            qint32 selLength = 0;
            measure(range, selStart, selLength);
            field->setSelectionLength(selLength);
            field->setSelectionStart(selStart);
            field->setAttributestart(place->InnerSelPos);
            IRichPane* p = pane();
            field->setAttributeLength(p->SelLength());
            field->setAttributeText(p->SelText());
            field->setSubSelAttribStart(p->SelStart());
            // Named after the words the person sees: a sub-selection that
            // holds inline markup (<code>, links) gives its text, not its
            // tags; one across blocks a blank where they meet.
            QString name = TextFilter().RemoveHtmlTags(blockTagsAsBlanks(p->SelText()));
            if (name.isEmpty())
                name = p->SelText();
            field->setDisplayName(name.left(50));
            oldFields->Add(field, QString(), 1, false);
            field->setColumnName(
                dataset->Attributes()->TestColName(Database().MakeName(field->DisplayName(), QString())));
            dataset->CalcAttributeOrder();
            field->CalcTags(SourceText());
            if (dataset->AutoCalcColumnSize())
                dataset->CalcColSizes();
            return field;
        } catch (...) {
            oldFields->Remove(Variant(field->Id()));
            for (const auto& [f, step] : oldSteps)
                f->setStep(step);
            dataset->setAttributes(oldFields);
            dataset->restoreDirty(oldDirty);
            setActiveAttrib(previous);
            throw;
        }
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_AddAttribute(ProgressBar)", Variant(QStringLiteral("{ProgressBar}")))
}

// ---- Template files ----

QString CHTMLPlugin::WriteTemplate(QObject*)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const std::shared_ptr<UI_DataPage> page = activeDPage_;
        if (!page)
            raiseRuntime(91);
        const QString source = SourceText();
        QString folder = Settings().GetOption(QStringLiteral("TemplatePath")).toString();
        while (folder.startsWith(QLatin1Char(' ')))
            folder.remove(0, 1);
        while (folder.endsWith(QLatin1Char(' ')))
            folder.chop(1);
        const QString path = QDir(folder).filePath(page->TemplateFileName());
        WriteNTextFile(path, source);
        return path;
    }
    GM_CATCH("CHTMLPlugin.IDocPlugin_WriteTemplate(ProgressBar)", Variant(QStringLiteral("{ProgressBar}")))
}

QString CHTMLPlugin::WriteTemplate(const QString& FileName, const QString& Source)
{
    GM_TRY
    {
        // A plain file name only: the template folder is never left.
        if (FileName.isEmpty() || FileName.contains(QLatin1Char('/')) || FileName.contains(QLatin1Char('\\')) ||
            FileName.contains(QLatin1String("..")) || FileName.contains(QChar(0)))
            raiseRuntime(5);
        QString folder = Settings().GetOption(QStringLiteral("TemplatePath")).toString();
        while (folder.startsWith(QLatin1Char(' ')))
            folder.remove(0, 1);
        while (folder.endsWith(QLatin1Char(' ')))
            folder.chop(1);
        const QString path = QDir(folder).filePath(FileName);
        WriteNTextFile(path, Source);
        return path;
    }
    GM_CATCH("CHTMLPlugin.WriteTemplate(FileName,Source)", FileName, Source)
}

void CHTMLPlugin::WriteNTextFile(const QString& FullPath, const QString& Source)
{
    GM_TRY
    {
        const QFileInfo info(FullPath);
        if (!QFileInfo(info.absolutePath()).isDir())
            raiseRuntime(76);
        if (info.isSymLink() || info.exists()) {
            if (!QFile::remove(FullPath))
                raiseRuntime(75);
        }
        QSaveFile file(FullPath);
        if (!file.open(QIODevice::WriteOnly))
            raiseRuntime(75);
        const QByteArray bytes = utf16FileBytes(Source);
        if (file.write(bytes) != bytes.size() || !file.commit())
            raiseRuntime(75);
    }
    GM_CATCH("CHTMLPlugin.WriteNTextFile(FullPath,Source)", FullPath, Source)
}
