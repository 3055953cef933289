#include "shared/webpage/WebPage.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <unistd.h>

#include "errors/ExceptionHandler.h"
#include "platform/html/Decoded.h"
#include "platform/html/ElementPath.h"
#include "platform/paths/Paths.h"
#include "platform/pump/EventPump.h"
#include "platform/regexp/ScriptRegExp.h"
#include "platform/xml/XmlDom.h"
#include "shared/text/CGUIDGen.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/IUriListFileSaver.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriList.h"
#include "shared/webpage/DocumentLoader.h"
#include "shared/webpage/Frames.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/TagAttribute.h"

namespace {

constexpr int kDefaultLoadLimitMs = 30000;
int g_loadLimitMs = kDefaultLoadLimitMs;
std::function<Variant(const QString&)> g_optionReader;

QString trimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Removes a file without following a symlink; a file already gone counts
// as removed.
bool removeFile(const QString& path)
{
    if (path.isEmpty())
        return true;
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

ScriptRegExp makeRegExp(const QString& pattern)
{
    ScriptRegExp re;
    re.setPattern(pattern);
    re.setIgnoreCase(true);
    re.setGlobal(true);
    return re;
}

}  // namespace

WebPage::WebPage() = default;
WebPage::~WebPage() = default;

void WebPage::setLoadLimitMs(int ms)
{
    g_loadLimitMs = ms > 0 ? ms : kDefaultLoadLimitMs;
}

int WebPage::loadLimitMs()
{
    return g_loadLimitMs;
}

void WebPage::setOptionReader(std::function<Variant(const QString&)> reader)
{
    g_optionReader = std::move(reader);
}

void WebPage::setUrl(std::shared_ptr<Uri> value)
{
    url_ = std::move(value);
}

std::shared_ptr<Uri> WebPage::url()
{
    if (!url_)
        url_ = std::make_shared<Uri>();
    return url_;
}

std::shared_ptr<ResponseWebForms> WebPage::Forms()
{
    GM_TRY {
        if (!forms_)
            forms_ = std::make_shared<ResponseWebForms>();
        return forms_;
    }
    GM_CATCH("WebPage.Forms")
}

std::shared_ptr<Frames> WebPage::Frames()
{
    GM_TRY {
        if (!frames_)
            frames_ = std::make_shared<::Frames>();
        return frames_;
    }
    GM_CATCH("WebPage.Frames")
}

QString WebPage::ToString()
{
    GM_TRY {
        if (!doc_ && snapshotHtml_)
            return *snapshotHtml_;
        if (!doc_)
            raiseRuntime(91);
        const html::HtmlElement root = doc_->getElementsByTagName(u"HTML").item(0);
        if (root.isNull())
            raiseRuntime(91);
        return root.outerHTML();
    }
    GM_CATCH("WebPage.ToString")
}

void WebPage::LoadFromString(const QString& text, const QString& SrcUrl)
{
    GM_TRY {
        const auto saver = IUriListFileSaver::create();
        const Variant root = g_optionReader ? g_optionReader(QStringLiteral("StringFileCreatePath")) : Variant();
        QString folder = root.isEmpty() || root.isNull() ? QString() : root.toString();
        // A relative folder lies in the program folder, where the set-up puts
        // the other folders; the process's working folder means nothing here.
        if (!folder.trimmed().isEmpty() && QDir::isRelativePath(folder))
            folder = QDir(paths::dataRoot()).filePath(folder);
        saver->setRootFolder(folder);
        saver->setFileName(CGUIDGen().NewGUID() + QStringLiteral(".htm"));
        const QString path = saver->SaveText(text, false, false);
        try {
            LoadFromUrl(path, SrcUrl);
        } catch (...) {
            removeFile(path);
            throw;
        }
        if (!removeFile(path))
            raiseRuntime(75);
    }
    GM_CATCH("WebPage.LoadFromString(text,SrcUrl)", text, SrcUrl)
}

void WebPage::LoadFromUrl(const QString& url, const QString& SrcUrl)
{
    loadFromUrl(url, SrcUrl, nullptr);
}

void WebPage::loadFromUrl(const QString& url, const QString& SrcUrl, const FrameContext* context)
{
    // Other code runs while we pump; keep the page and the document alive.
    const auto self = weak_from_this().lock();
    std::shared_ptr<html::HtmlDocument> doc;
    try {
        doc = DocumentLoader::createDocumentFromUrl(url);
    } catch (const Failure&) {
        doc.reset();  // the wait ends at once; the previous document stays
    }
    if (doc) {
        if (doc->readyState() != QLatin1String("complete")) {
            const bool complete = pump::EventPump::instance().waitFor(
                loadLimitMs(), [doc] { return doc->readyState() == QLatin1String("complete"); });
            if (!complete)
                doc->abandon();
        }
        doc_ = doc;
    }
    try {
        loadFromDom(doc_, SrcUrl, true, context);
    } catch (const Failure&) {
        // LoadFromUrl reports nothing; the page stays as far as it got.
    }
}

void WebPage::LoadFromDOM(std::shared_ptr<const html::HtmlDocument> htmlDoc, const QString& SrcUrl, bool ParseLinks)
{
    loadFromDom(std::move(htmlDoc), SrcUrl, ParseLinks, nullptr);
}

void WebPage::loadFromDom(std::shared_ptr<const html::HtmlDocument> htmlDoc, const QString& SrcUrl, bool ParseLinks,
                          const FrameContext* context)
{
    GM_TRY {
        const auto self = weak_from_this().lock();
        doc_ = htmlDoc;
        // Without a document there is no URL to read: that raises before
        // the address is touched, so a frame that got no document keeps
        // the address it was given.
        if (SrcUrl.isEmpty() && !htmlDoc)
            raiseRuntime(91);
        const auto address = url();
        address->Parse(!SrcUrl.isEmpty() ? SrcUrl : htmlDoc->URL());
        base_ = baseOf(htmlDoc ? firstBaseHref(*htmlDoc) : std::nullopt, address);
        FrameBudget topBudget;
        FrameContext frames = context ? *context : FrameContext{};
        if (!frames.budget)
            frames.budget = &topBudget;
        frames.ancestors.insert(address->HashCode());
        LoadFrames(htmlDoc, frames);
        LoadForms(htmlDoc);
        if (ParseLinks) {
            doc_ = htmlDoc;
            GetHrefs();
        }
    }
    GM_CATCH("WebPage.LoadFromDOM(htmlDoc,SrcUrl,ParseLinks)", QStringLiteral("{HTMLDocument}"), SrcUrl, ParseLinks)
}

void WebPage::LoadFrames(const std::shared_ptr<const html::HtmlDocument>& fDoc, const FrameContext& context)
{
    GM_TRY {
        if (!fDoc)
            return;
        const auto self = weak_from_this().lock();
        const auto page = linkBase();
        html::HtmlCollection frames = fDoc->all().tags(u"FRAME");
        if (frames.length() == 0)
            frames = fDoc->all().tags(u"IFRAME");
        for (qint32 i = 0; i < frames.length(); ++i) {
            const auto child = Frames()->Add();
            child->url()->Parse(frames.item(i).src(), page.get());
            loadChild(child, context);
        }
    }
    GM_CATCH("WebPage.LoadFrames(fDoc)", QStringLiteral("{HTMLDocument}"))
}

void WebPage::loadChild(const std::shared_ptr<WebPage>& child, const FrameContext& context)
{
    // A frame naming this page or one above it would load the same frameset
    // below itself for ever; so would endless chains of distinct frames.
    // Wide framesets multiply at every level, so one load also bounds the
    // frame documents it fetches and fetches each frame address once.
    const auto address = child->url();
    const QString hash = address->HashCode();
    if (context.ancestors.contains(hash) || context.depth + 1 > kMaxFrameDepth)
        return;
    if (context.budget && (context.budget->loaded.contains(hash) || context.budget->documents >= kMaxFrameDocuments))
        return;
    // A web page never gets a local file into its frames.
    const QString own = url()->scheme().toLower();
    const QString scheme = address->scheme().toLower();
    if ((own == QLatin1String("http") || own == QLatin1String("https")) &&
        (scheme == QLatin1String("file") || scheme.isEmpty()))
        return;
    if (context.budget) {
        context.budget->loaded.insert(hash);
        ++context.budget->documents;
    }
    FrameContext below{context.ancestors, context.depth + 1, context.budget};
    child->loadFromUrl(address->ToExternalForm()->ToString(), QString(), &below);
}

void WebPage::LoadForms(const std::shared_ptr<const html::HtmlDocument>& Doc)
{
    GM_TRY {
        if (!Doc)
            return;
        const auto self = shared_from_this();
        const html::HtmlCollection forms = Doc->forms();
        for (qint32 i = 0; i < forms.length(); ++i)
            Forms()->Add()->LoadFromDOM(forms.item(i), self);
    }
    GM_CATCH("WebPage.LoadForms(Doc)", QStringLiteral("{HTMLDocument}"))
}

void WebPage::fileLink(Uri& link, const QString& source, const LinkLists& lists)
{
    const ResourceType type = HttpUtility::GetResourceType(link.ToExternalForm()->ToString(), nullptr);
    std::shared_ptr<UriList> list;
    switch (type) {
    case ResourceType::http:
    case ResourceType::FileSystem:
        list = lists.http;
        break;
    case ResourceType::email:
        CleanseEmail(link);
        list = lists.email;
        break;
    default:
        list = lists.other;
        break;
    }
    if (!list->Exists(link))
        list->Add(link, source, true);
}

WebPage::LinkLists WebPage::newLinkLists()
{
    LinkLists lists{std::make_shared<UriList>(), std::make_shared<UriList>(), std::make_shared<UriList>()};
    httpLinks_ = lists.http;
    emailLinks_ = lists.email;
    otherLinks_ = lists.other;
    return lists;
}

void WebPage::GetHrefs()
{
    GM_TRY {
        const LinkLists lists = newLinkLists();
        const auto doc = doc_;
        if (!doc)
            raiseRuntime(91);
        const QList<AnchorFacts> anchors = anchorFacts(*doc);
        const QString source = url()->ToExternalForm()->ToString();
        const auto base = linkBase();  // set with doc_ by the load
        Uri link;  // one object for every anchor; the lists keep copies
        for (const AnchorFacts& anchor : anchors)
            hrefOf(anchor, link, base, source, lists);
    }
    GM_CATCH("WebPage.GetHrefs")
}

void WebPage::hrefOf(const AnchorFacts& anchor, Uri& link, const std::shared_ptr<Uri>& base, const QString& source,
                     const LinkLists& lists)
{
    // An anchor without href names no link, in every branch.
    const std::optional<QString>& href = anchor.href;
    if (!href)
        return;
    try {
        // Markup that reads as XML gives the href as XML reads it.
        if (anchor.xml && !anchor.xmlHref)
            return;
        link.Parse(anchor.xml ? *anchor.xmlHref : *href, base.get());
        fileLink(link, source, lists);
    } catch (const Failure&) {
        // This anchor is skipped; the walk goes on.
    }
}

void WebPage::LoadFromSnapshot(const PageSnapshot& snapshot, const QString& SrcUrl, bool ParseLinks)
{
    GM_TRY {
        const auto self = shared_from_this();
        doc_.reset();
        snapshotHtml_ = snapshot.html;
        snapshotCharset_ = snapshot.characterSet;
        const auto address = url();
        address->Parse(!SrcUrl.isEmpty() ? SrcUrl : snapshot.url);
        base_ = baseOf(firstBaseHref(snapshot.html, address->ToExternalForm()->ToString()), address);
        const auto base = base_;
        for (const QString& src : snapshot.frameSrcs)
            Frames()->Add()->url()->Parse(src, base.get());
        for (const FormFacts& form : snapshot.forms)
            Forms()->Add()->LoadFromFacts(form, self);
        if (ParseLinks) {
            const LinkLists lists = newLinkLists();
            const QString source = address->ToExternalForm()->ToString();
            Uri link;  // one object for every anchor; the lists keep copies
            for (const AnchorFacts& anchor : snapshot.anchors)
                hrefOf(anchor, link, base, source, lists);
        }
    }
    GM_CATCH("WebPage.LoadFromSnapshot(snapshot,SrcUrl,ParseLinks)", QStringLiteral("{PageSnapshot}"), SrcUrl,
             ParseLinks)
}

std::shared_ptr<Uri> WebPage::linkBase() { return base_ ? base_ : url(); }

QString WebPage::characterSet() const
{
    return doc_ ? doc_->encoding() : snapshotCharset_;
}

QList<html::HtmlElement> WebPage::imageButtonsOf(const html::HtmlElement& form)
{
    const auto doc = form.document();
    if (!doc)
        return {};
    if (imagesOf_ != doc) {
        images_ = imageButtonsByOwner(*doc);
        imagesOf_ = doc;
    }
    return images_.value(form.index());
}

std::optional<QString> WebPage::firstBaseHref(const html::HtmlDocument& doc)
{
    const auto& nodes = doc.nodes();
    const auto& attributes = doc.attributes();
    for (const qint32 index : *doc.elementIndex()) {
        const html::HtmlDocument::Node& node = nodes[size_t(index)];
        if (node.ns != 0 || node.name() != u"base")
            continue;
        for (qint32 a = node.attrBegin; a < node.attrBegin + node.attrCount; ++a)
            if (attributes[size_t(a)].name == u"href")
                return attributes[size_t(a)].value;
    }
    return std::nullopt;
}

std::optional<QString> WebPage::firstBaseHref(const QString& markup, const QString& url)
{
    // Every base element of the tree comes from a "<base" start tag, in
    // any letter case: a text without one is spared the parse.
    if (!markup.contains(QLatin1String("<base"), Qt::CaseInsensitive))
        return std::nullopt;
    return firstBaseHref(*html::HtmlDocument::parseText(markup, url));
}

std::shared_ptr<Uri> WebPage::baseOf(const std::optional<QString>& href, const std::shared_ptr<Uri>& page)
{
    if (!href)
        return page;
    auto named = std::make_shared<Uri>();
    try {
        named->Parse(*href, page.get());
        if (!named->Host().isEmpty())
            return named;
    } catch (const Failure&) {
    }
    return page;
}

QString WebPage::RebuildFileLink(const Uri& link, const Uri& page)
{
    QString result = page.scheme() + QStringLiteral("://") + page.Host();
    const QString folder = link.PathWithoutFile();
    const qsizetype drive = folder.indexOf(QLatin1String(":/"));
    result += drive >= 0 ? folder.mid(drive + 1) : page.PathWithoutFile();
    result += link.FileName();
    if (!link.QueryString().isEmpty())
        result += QLatin1Char('?') + link.QueryString();
    return result;
}

Uri& WebPage::CleanseEmail(Uri& mailto)
{
    GM_TRY {
        if (mailto.scheme().toUpper() != QLatin1String("MAILTO"))
            return mailto;
        QString text = trimSpaces(HttpUtility::UrlDecode(mailto.OpaquePart()));
        const qsizetype question = text.lastIndexOf(QLatin1Char('?')) + 1;
        const qsizetype at = text.lastIndexOf(QLatin1Char('@')) + 1;
        if (question >= 3 && question > at)
            text.truncate(question - 1);
        while (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')))
            text.remove(0, 1);
        mailto.Parse(QStringLiteral("mailto:") + text);
        return mailto;
    }
    GM_CATCH("WebPage.CleanseEmail(mailto)", QStringLiteral("{Uri}"))
}

Variant WebPage::RegExHrefs(const QString& FilePath, const QString& url)
{
    const LinkLists lists = newLinkLists();
    const auto self = weak_from_this().lock();
    const auto page = this->url();
    page->Parse(url);
    const QString text = html::readTextFile(FilePath);

    // Compiled once per thread rather than once per page: on a crawled page of
    // twenty links, compiling the six patterns took about a seventh of the
    // scan. The objects keep no state between passes, so a scan that starts
    // inside another one's yield may use them too.
    thread_local ScriptRegExp anchorElement = makeRegExp(QStringLiteral(R"(<[aA][\s]+[^\xFF]+?</[\s]*[aA]>)"));
    thread_local ScriptRegExp upToEndTag = makeRegExp(QStringLiteral(R"(<[aA][\s]+[^\xFF]+?(?=</[\s]*[aA]>))"));
    thread_local ScriptRegExp openingTag = makeRegExp(QStringLiteral(R"(<[aA][\s]+[^\x3E]+?>)"));

    // Links resolve against the page's base (linkBase()), as a browser
    // resolves them; one that does not read as an address is passed over.
    // An href is its attribute's whole value as HTML gives it
    // (TagAttribute), read by the one address reader.
    base_ = baseOf(firstBaseHref(text, page->ToExternalForm()->ToString()), page);
    const std::shared_ptr<Uri> linkBase = base_;

    const QString source = page->ToExternalForm()->ToString();
    Uri link;  // one object for every anchor; the lists keep copies
    const std::vector<ScriptMatch> anchors = anchorElement.Execute(text);
    // Events run at the first anchor, so what was queued before the scan runs
    // inside it, and after that once the pump's dispatcher interval has passed
    // since the last yield: a yield in between would only flush posted events,
    // as input and painting wait for the dispatcher poll anyway, so a page of
    // thousands of anchors stays as responsive as with a yield per anchor. A
    // budget in time rather than in anchors, because one anchor may cost a few
    // microseconds or, with a long link text, far more. The timer restarts
    // after the yield, so what the events did is not counted against the scan.
    QElapsedTimer sinceYield;
    for (const ScriptMatch& anchor : anchors) {
        if (!sinceYield.isValid() || sinceYield.elapsed() >= pump::EventPump::instance().minProcessIntervalMs()) {
            pump::EventPump::instance().pumpOnce();
            sinceYield.start();
        }
        const std::optional<QString> href = TagAttribute::value(anchor.Value, u"href");
        if (!href)
            continue;
        // A link that does not read as an address is passed over, as a
        // browser passes it over; the scan goes on.
        try {
            link.Parse(*href, linkBase.get());
        } catch (const Failure&) {
            continue;
        }
        const std::vector<ScriptMatch> inner = upToEndTag.Execute(anchor.Value);
        if (!inner.empty())
            link.setLinkText(openingTag.Replace(inner.front().Value, QString()));
        fileLink(link, source, lists);
    }
    return Variant();
}

QString WebPage::BuildFrameSelectHTML()
{
    GM_TRY {
        const auto page = url();
        QString html = QStringLiteral(
            "<HTML><BODY><h1 align=center><font face=Verdana>HTML Frames</font></h1><hr>"
            "<p><font face=Verdana><B>The following URLs make up the component frames for the frameset at <a "
            "href=\"");
        html += HttpUtility::HTMLEncode(page->ToExternalForm()->ToString());
        html += QStringLiteral("\">");
        html += HttpUtility::HTMLEncode(page->ToString()->ToString());
        html += QStringLiteral("</a> :</B></font></p><ul>");
        const auto frames = Frames();
        for (const auto& child : *frames) {
            const auto address = child->url();
            html += QStringLiteral("<li><font face=Verdana><A href=\"");
            html += HttpUtility::HTMLEncode(address->ToExternalForm()->ToString());
            html += QStringLiteral("\" >");
            html += HttpUtility::HTMLEncode(address->ToString()->ToString());
            html += QStringLiteral("</A></font></li>");
        }
        html += QStringLiteral("</ul></BODY></HTML>");
        return html;
    }
    GM_CATCH("WebPage.BuildFrameSelectHTML")
}

QString WebPage::GetElementPath(const html::HtmlElement& elem) const
{
    GM_TRY {
        return html::elementPath(elem);
    }
    GM_CATCH("WebPage.GetElementPath(elem)", QStringLiteral("{HTMLElement}"))
}

QString WebPage::GetElementDescription(const html::HtmlElement& elem) const
{
    return html::elementDescription(elem);
}
