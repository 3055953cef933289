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
class QWebEnginePage;
class TypedAddress;

namespace engineload {

// The script that navigates its page to address as written; replace: the
// page's history entry is replaced rather than followed.
QString script(const QString& address, bool replace);
// Whether a page showing current may start that navigation (a web page).
bool scriptable(const QUrl& current);
// Loads a readable, non-empty read into page: the QUrl where it is exact,
// else by script where the page is a web page, else the QUrl as the last
// resort (a valid one; nothing loads otherwise). True when it went by
// script: the main frame's next navigation request is that load, not a
// click of the user's.
bool load(QWebEnginePage& page, const TypedAddress& read);

}  // namespace engineload
