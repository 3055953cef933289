// One HTML page: its address, the document it was read from, the pages of
// its frames, its forms, and its links sorted into HTTP/file, e-mail and
// other lists (each link once, keyed by Uri::HashCode). Filled from an
// address or file (LoadFromUrl), a text (LoadFromString, through a
// temporary file) or a document already held (LoadFromDOM); RegExHrefs reads
// the links of a saved file without a document.
//
// Frames load below a page to a depth of kMaxFrameDepth (8); one top-level
// load fetches at most kMaxFrameDocuments (256) frame documents, each frame
// address once. Frames past either limit are listed with their address only.
//
// Held by std::shared_ptr. LoadFromUrl pumps events while a document loads
// and RegExHrefs at its first anchor and then whenever the pump's dispatcher
// interval has passed, so other code, a second load into the same page
// included, may run inside them; the page holds what it works on across
// every pump.
#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/html/HtmlDocument.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"
#include "shared/webpage/PageSnapshot.h"

class Frames;
class ResponseWebForms;
class Uri;
class UriList;

class GM_EXPORT WebPage : public std::enable_shared_from_this<WebPage> {
public:
    WebPage();
    ~WebPage();

    // Reads the links of a saved HTML file: anchors found by script
    // regexes, each href its attribute's whole value (TagAttribute),
    // resolved against the page's base (linkBase(): a text holding
    // "<base" is read by the document's tree reader, within its parse
    // budget, to find its base element), else against url; a link that
    // does not read is passed over. Failures (a missing file 53, a url
    // without scheme) reach the caller.
    Variant RegExHrefs(const QString& FilePath, const QString& url);
    std::shared_ptr<UriList> HttpLinks() const { return httpLinks_; }
    std::shared_ptr<UriList> EmailLinks() const { return emailLinks_; }
    std::shared_ptr<UriList> OtherLinks() const { return otherLinks_; }
    void setUrl(std::shared_ptr<Uri> value);
    // The page address, created empty on first read; every load re-parses
    // this same object.
    std::shared_ptr<Uri> url();
    // What the page's links, frames and form actions resolve against, as a
    // browser resolves them: the first base element with an href in the
    // document's tree (never text in a comment, a script or an attribute)
    // when that href reads, against the page's address, as an address with
    // a host; else the page's address. Set by every load.
    std::shared_ptr<Uri> linkBase();
    // The encoding of the page's document as read or reported ("" when
    // unknown).
    QString characterSet() const;
    // The image buttons the form owns, in tree order (imageButtonsByOwner
    // of its document, gathered once per document).
    QList<html::HtmlElement> imageButtonsOf(const html::HtmlElement& form);
    // The first HTML base element with an href in the document's tree
    // (template content excluded), its href as given; none without one.
    static std::optional<QString> firstBaseHref(const html::HtmlDocument& doc);
    // The same of a page's markup, read by the document's own tree reader
    // (a text holding no "<base" is not parsed: it has no base element).
    static std::optional<QString> firstBaseHref(const QString& markup, const QString& url);
    // The outer HTML of the document's <html> (of the snapshot's page for a
    // page read from one); raises 91 without one.
    QString ToString();
    std::shared_ptr<ResponseWebForms> Forms();
    std::shared_ptr<::Frames> Frames();
    // Writes text to a temporary file, loads it and removes the file on
    // every path (a failed removal is raised). Needs a file-saver factory.
    void LoadFromString(const QString& text, const QString& SrcUrl = {});
    // Loads an address or file and waits for it (loadLimitMs on the pump's
    // clock); reports nothing.
    void LoadFromUrl(const QString& url, const QString& SrcUrl = {});
    void LoadFromDOM(std::shared_ptr<const html::HtmlDocument> htmlDoc, const QString& SrcUrl = {},
                     bool ParseLinks = true);
    // A page from the facts a live browser reported: forms and links as
    // LoadFromDOM reads them; frames become child pages with their address
    // only (nothing is fetched); ToString gives the snapshot's markup.
    void LoadFromSnapshot(const PageSnapshot& snapshot, const QString& SrcUrl = {}, bool ParseLinks = true);
    QString BuildFrameSelectHTML();
    QString GetElementPath(const html::HtmlElement& elem) const;
    QString GetElementDescription(const html::HtmlElement& elem) const;
    std::shared_ptr<const html::HtmlDocument> HTMLDoc() const { return doc_; }

    // The longest wait of LoadFromUrl for a document (30,000 ms); <= 0
    // restores it.
    static void setLoadLimitMs(int ms);
    static int loadLimitMs();
    // The reader of the rules database's options (the folder of temporary
    // page files); none reads Empty.
    static void setOptionReader(std::function<Variant(const QString&)> reader);
    // Frames deeper than this below the loaded page are listed, not loaded.
    static constexpr int kMaxFrameDepth = 8;
    // One load of a page fetches at most this many frame documents, each
    // distinct frame address once; later frames are listed, not loaded.
    static constexpr int kMaxFrameDocuments = 256;

    // A FILE link on a web page rebuilt on the page's site: scheme, host,
    // the link's path from its first ":/" (a drive dropped) or the page's
    // directory, the link's file name and query.
    static QString RebuildFileLink(const Uri& link, const Uri& page);

private:
    // What every frame of one top-level load shares.
    struct FrameBudget {
        QSet<QString> loaded;  // HashCodes of the frame addresses already loaded
        int documents = 0;
    };
    struct FrameContext {
        QSet<QString> ancestors;  // HashCodes of the pages above, this one included
        int depth = 0;
        FrameBudget* budget = nullptr;  // owned by the top-level load
    };
    void loadFromUrl(const QString& url, const QString& SrcUrl, const FrameContext* context);
    void loadFromDom(std::shared_ptr<const html::HtmlDocument> htmlDoc, const QString& SrcUrl, bool ParseLinks,
                     const FrameContext* context);
    // The three lists one link scan files into; the page holds them too.
    struct LinkLists {
        std::shared_ptr<UriList> http;
        std::shared_ptr<UriList> email;
        std::shared_ptr<UriList> other;
    };
    // Gives the page three new, empty link lists and returns them: a scan
    // files into its own lists even when a scan begun inside one of its
    // yields replaces the page's.
    LinkLists newLinkLists();
    void GetHrefs();
    // The steps of one anchor of GetHrefs.
    void hrefOf(const AnchorFacts& anchor, Uri& link, const std::shared_ptr<Uri>& base, const QString& source,
                const LinkLists& lists);
    static Uri& CleanseEmail(Uri& mailto);
    void LoadFrames(const std::shared_ptr<const html::HtmlDocument>& fDoc, const FrameContext& context);
    void loadChild(const std::shared_ptr<WebPage>& child, const FrameContext& context);
    void LoadForms(const std::shared_ptr<const html::HtmlDocument>& Doc);
    void fileLink(Uri& link, const QString& source, const LinkLists& lists);
    // The base a load sets (linkBase()): href read against page.
    static std::shared_ptr<Uri> baseOf(const std::optional<QString>& href, const std::shared_ptr<Uri>& page);

    std::shared_ptr<const html::HtmlDocument> doc_;
    std::shared_ptr<::Frames> frames_;
    std::shared_ptr<ResponseWebForms> forms_;
    std::shared_ptr<Uri> url_;
    std::shared_ptr<Uri> base_;  // linkBase(); null: url_
    // imageButtonsOf: the document they were gathered from, and they.
    std::shared_ptr<const html::HtmlDocument> imagesOf_;
    QHash<qint32, QList<html::HtmlElement>> images_;
    std::shared_ptr<UriList> httpLinks_;
    std::shared_ptr<UriList> emailLinks_;
    std::shared_ptr<UriList> otherLinks_;
    std::optional<QString> snapshotHtml_;  // set for a page read from a snapshot
    QString snapshotCharset_;              // the snapshot's characterSet
};
