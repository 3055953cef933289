// What the editor's browser and the web form explorer's browser do alike
// around their web engine page: the view with its find bar, the script
// injected into every page, the edit commands, the address and the focus.
#pragma once

#include <QString>

class QLineEdit;
class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace BrowserFrame {

// Puts page into view (no page icons are fetched) and lays the view over a
// hidden find bar (findBar) in container. Enter searches the page for the
// bar's text; Esc clears the search and hides the bar.
QLineEdit* assemble(QWidget* container, QWebEngineView* view, QWebEnginePage* page, const QString& placeholder);

// Injects source into the isolated world of each main frame at its creation.
void installScript(QWebEnginePage* page, const QString& name, const QString& source);

// Shows the find bar with its text selected, ready for typing.
void openFindBar(QLineEdit* findBar);

// The browser's edit commands by number (11 cut, 12 copy, 13 paste, 17
// select all) on page; false for any other number.
bool editCommand(QWebEnginePage* page, int cmdId);

// The page's address as the browsers report it: a local path for a file,
// else the encoded address.
QString address(const QWebEnginePage* page);

// Whether the focus is in view or one of its children.
bool hasFocus(const QWidget* view);

}  // namespace BrowserFrame
