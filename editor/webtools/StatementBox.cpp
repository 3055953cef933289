/*
 * Keeps a RichPane coloured by reading its text, working out spans and handing them back whenever
 * the pane reports a change.
 */
#include "editor/webtools/StatementBox.h"

#include <QTextEdit>

#include "editor/shell/RichPane.h"
#include "errors/ExceptionHandler.h"

// changeLabel is kept as a bare pointer, so the string must outlive the box; a literal does.
StatementBox::StatementBox(const QString& objectName, std::optional<StatementColourings::Kind> kind,
                           QWidget* parent, const char* changeLabel)
    : QObject(parent), pane_(new RichPane(objectName, parent)), kind_(kind), changeLabel_(changeLabel)
{
    // The pane is created under the widget parent, then moved here so that it is deleted together
    // with this box.
    pane_->setParent(this);
    connect(pane_, &IRichPane::Change, this, [this] {
        GM_TRY {
            colour();
        }
        GM_TOP_CATCH(changeLabel_)
    });
}

QWidget* StatementBox::widget() const { return pane_->widget(); }

QString StatementBox::text() const { return pane_->Text(); }

void StatementBox::setText(const QString& text) { pane_->setText(text); }

void StatementBox::colour()
{
    const QString text = pane_->Text();
    // An unset kind is decided anew at each call, so typing "<formv" switches to the XML colouring
    // at that change.
    const StatementColourings::Kind kind =
        kind_ ? *kind_
              : (text.contains(QStringLiteral("<formv"), Qt::CaseInsensitive) ? StatementColourings::Kind::Xml
                                                                              : StatementColourings::Kind::QueryString);
    const auto spans = StatementColourings::spans(text, kind);
    pane_->setSpanColors(QVector<ColorSpan>(spans.begin(), spans.end()));
    ++colourings_;
}
