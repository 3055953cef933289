// What the editor's browser and the web form explorer's browser set up alike
// around their web engine page: the view with its find bar, and the script
// injected into every page.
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

}  // namespace BrowserFrame
