// How the editor's views hand their web engine page an address they load (a
// typed one, a picked one, a run's row): exactly as TypedAddress wrote it.
// Where a QUrl carries that text unchanged (TypedAddress::isExact) the page
// loads the QUrl, as a typed address. Otherwise (a "|", "{", "^" or lone "%"
// that QUrl would escape, a host such as "aa--" it refuses) the page's own
// URL reader is given the text by a navigation from the page's isolated
// script world, sent without a referrer as a typed address goes; the engine
// then reads the text as it reads any address. Only a web page may start
// that navigation: a local or blank one may not reach the network.
#pragma once

#include <QString>

class QUrl;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class TypedAddress;

namespace engineload {

// The script that navigates its page to address as written; replace: the
// page's history entry is replaced rather than followed.
QString script(const QString& address, bool replace);
// Whether a page showing current may start that navigation (a web page).
bool scriptable(const QUrl& current);
// How one page loads the addresses its browser reads: every load of a read
// address goes through its page's Loader. A readable, non-empty read loads as
// the QUrl where it is exact, else by script where the page is a web page;
// from a local or blank page the text goes from a blank page of no origin
// (the hop), which its load then replaces in the history. The browser hands
// the Loader its page's navigation requests and load changes first: the hop
// page is no page of the browser's.
class Loader {
public:
    enum class Went {
        Url,     // the QUrl was loaded (or nothing, for an invalid one)
        Script,  // the text was handed to the page by script
        Hop,     // the blank page is on its way; the text goes from it
    };
    Went load(QWebEnginePage& page, const TypedAddress& read);
    // True for a main-frame request for the hop page while it is on its way:
    // let it through, as no one's click.
    bool hopRequest(const QUrl& url, bool isMainFrame) const;
    // True where info is the hop page's load, which the browser passes over.
    // Once it has loaded, the text goes by script, replacing it, and
    // handedOver is set: the main frame's next navigation request is that load.
    bool hopLoading(QWebEnginePage& page, const QWebEngineLoadingInfo& info, bool& handedOver);

private:
    static bool isHopPage(const QUrl& url);
    bool hopping_ = false;
    QString address_;  // the text the hop carries
};

}  // namespace engineload
