// What the form and the form-control property dialogs build alike: the
// "HTML Source" page, the "Close" button under the tabs, and the caption
// taken from the element's id.
#pragma once

#include <QSize>
#include <QString>

class QDialog;
class QPlainTextEdit;
class QTabWidget;

namespace FormPropsParts {

// Adds the "HTML Source" page: one text box named rtbSource.
QPlainTextEdit* addSourceTab(QTabWidget* tabs);

// Lays the tabs over a "Close" button (cmdOK) that accepts the dialog; a
// fault in its handler is reported under closeLabel.
void addCloseButton(QDialog* dialog, QTabWidget* tabs, const char* closeLabel, QSize size);

// "<id> Properties", or fallback when the element has no id.
QString caption(const QString& id, const QString& fallback);

}  // namespace FormPropsParts
