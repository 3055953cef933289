/*
 * Keeps the pane's string and its QTextEdit in step. setText() replaces the string and then writes
 * the document with settingText_ raised, so the change notice is not applied twice; a user edit
 * comes back through onContentsChange() and is repeated on the string. Selection, search and
 * colours use string offsets, converted by text_ on the way to and from the widget. The widget can
 * be destroyed before the pane, so edit_ is tested before use.
 */
#include "editor/shell/RichPane.h"

#include <QMouseEvent>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "errors/ExceptionHandler.h"

// Only the edit is handed to parent. Deleting parent therefore removes the edit and leaves the
// pane with a null edit_.
RichPane::RichPane(const QString& objectName, QWidget* parent) : IRichPane(nullptr)
{
    setObjectName(objectName);
    edit_ = new QTextEdit(parent);
    edit_->setObjectName(objectName);
    edit_->setAcceptRichText(false);
    edit_->setLineWrapMode(QTextEdit::WidgetWidth);
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    edit_->setPalette(pal);
    viewport_ = edit_->viewport();
    // Mouse presses are delivered to the viewport, not to the edit itself, so the filter must sit
    // there.
    viewport_->installEventFilter(this);
    connect(edit_->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { onContentsChange(position, removed, added); });
    connect(edit_, &QTextEdit::selectionChanged, this, [this] { emit SelChange(); });
}

RichPane::~RichPane()
{
    if (viewport_)
        viewport_->removeEventFilter(this);
    // The parent is looked up now, not remembered, so an edit placed in another widget later is
    // left to that widget.
    if (edit_ && !edit_->parent())
        delete edit_.data();
}

void RichPane::setText(const QString& text)
{
    // Replaced before the document is written, so a SelChange listener running meanwhile already
    // reads the new text.
    text_ = PaneText(text);
    spans_.clear();
    if (edit_) {
        settingText_ = true;
        edit_->setExtraSelections({});
        edit_->document()->clear();
        QTextCursor c(edit_->document());
        c.insertText(text_.documentText());
        // The insertion carries the edit's own cursor along to the end; this puts it back.
        edit_->moveCursor(QTextCursor::Start);
        settingText_ = false;
    }
    emit Change();
}

qint32 RichPane::SelStart() const
{
    if (!edit_)
        return 0;
    return text_.toString(edit_->textCursor().selectionStart());
}

qint32 RichPane::SelLength() const
{
    if (!edit_)
        return 0;
    const QTextCursor c = edit_->textCursor();
    // Each end is mapped on its own, so a selected CR LF counts as 2 although the document holds
    // one position for it.
    return text_.toString(c.selectionEnd()) - text_.toString(c.selectionStart());
}

QString RichPane::SelText() const { return Text().mid(SelStart(), SelLength()); }

void RichPane::select(int strStart, int strLength)
{
    if (!edit_)
        return;
    const int n = int(text_.text().size());
    strStart = std::clamp(strStart, 0, n);
    // Limited by what remains after the start, without adding the two: start 8 and length 50 in 10
    // characters give 2.
    strLength = std::clamp(strLength, 0, n - strStart);
    QTextCursor c(edit_->document());
    c.setPosition(text_.toDocument(strStart));
    // An end between CR and LF takes the whole pair.
    int endDoc = text_.toDocument(strStart + strLength);
    // In "a\r\nb" an end of 2 maps to position 1, whose string index 1 is below 2, so endDoc moves
    // to 2, just after the break.
    if (text_.toString(endDoc) < strStart + strLength)
        ++endDoc;
    c.setPosition(endDoc, QTextCursor::KeepAnchor);
    edit_->setTextCursor(c);
}

// Drops the present selection, so the start has to be set before the length.
void RichPane::setSelStart(qint32 start) { select(start, 0); }

void RichPane::setSelLength(qint32 length) { select(SelStart(), length); }

// Searches the string, not the document, so a pattern containing CR LF can match. A hit is also
// selected; a miss leaves the selection alone.
qint32 RichPane::Find(const QString& text, qint32 start, qint32 end, qint32 options)
{
    const QString& all = text_.text();
    if (text.isEmpty())
        return -1;
    if (start < 0)
        start = 0;
    if (end < 0 || end > all.size())
        end = qint32(all.size());
    if (start >= end)
        return -1;
    const Qt::CaseSensitivity cs = (options & kMatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Cutting at end means the whole match must lie before it: "abc" in "abcabc" from 1 to 5 is
    // not found, as it would end at 6.
    const qsizetype at = QStringView(all).left(end).indexOf(text, start, cs);
    if (at < 0)
        return -1;
    select(int(at), int(text.size()));
    return qint32(at);
}

void RichPane::setLocked(bool locked)
{
    if (edit_)
        edit_->setReadOnly(locked);
}

void RichPane::setEnabled(bool enabled)
{
    if (edit_)
        edit_->setEnabled(enabled);
}

void RichPane::setVisible(bool visible)
{
    if (edit_)
        edit_->setVisible(visible);
}

void RichPane::setSpanColors(const QVector<ColorSpan>& spans)
{
    spans_ = spans;
    if (!edit_)
        return;
    // The new list replaces the former one, so callers pass the full colouring each time, and an
    // empty vector clears it.
    QList<QTextEdit::ExtraSelection> extras;
    extras.reserve(spans.size());
    for (const ColorSpan& s : spans) {
        QTextEdit::ExtraSelection x;
        x.cursor = QTextCursor(edit_->document());
        x.cursor.setPosition(text_.toDocument(s.start));
        x.cursor.setPosition(text_.toDocument(s.start + s.length), QTextCursor::KeepAnchor);
        x.format.setForeground(QColor::fromRgb(s.color));
        extras.append(x);
    }
    edit_->setExtraSelections(extras);
}

void RichPane::onContentsChange(int position, int removed, int added)
{
    if (settingText_ || !edit_)
        return;
    QString chars;
    chars.reserve(added);
    QTextDocument* doc = edit_->document();
    // The document already holds the new characters here. A block end reads as U+2029, which
    // applyEdit() stores as LF.
    for (int i = 0; i < added; ++i)
        chars += doc->characterAt(position + i);
    // position and removed count in the document before the edit, which the map in text_ still
    // describes. Applied before Change, so listeners read the new text.
    text_.applyEdit(position, removed, chars);
    emit Change();
}

bool RichPane::eventFilter(QObject* watched, QEvent* e)
{
    // The type first: while the edit is being destroyed its viewport still
    // reports events, and the half-destroyed edit cannot be asked for it.
    if (e->type() == QEvent::MouseButtonPress && viewport_ && watched == viewport_.data()) {
        auto* m = static_cast<QMouseEvent*>(e);
        int button = 0;
        if (m->button() == Qt::LeftButton)
            button = 1;
        else if (m->button() == Qt::RightButton)
            button = 2;
        else if (m->button() == Qt::MiddleButton)
            button = 4;
        // A bit mask, so Shift with Alt gives 5.
        int shift = 0;
        if (m->modifiers() & Qt::ShiftModifier)
            shift |= 1;
        if (m->modifiers() & Qt::ControlModifier)
            shift |= 2;
        if (m->modifiers() & Qt::AltModifier)
            shift |= 4;
        const QPoint p = m->position().toPoint();
        // Emitted before the edit handles the press, so a listener still sees the selection from
        // before the click. Other buttons are reported as 0.
        emit MouseDown(button, shift, p.x(), p.y());
    }
    return IRichPane::eventFilter(watched, e);
}
