/*
 * Keeps a text and a selection that is clamped to stay inside it, so SelText() is always a valid
 * slice. Programmatic calls are logged before they change anything, while userSelects() leaves no
 * log entry.
 */
#include "tests/support/FakePane.h"

#include "shared/model/TextSearch.h"

FakePane::FakePane(std::shared_ptr<QStringList> log) : log_(std::move(log)) {}

void FakePane::setText(const QString& text)
{
    log_->append(QStringLiteral("pane.setText"));
    text_ = text;
    selStart_ = 0;
    selLength_ = 0;
    emit Change();
}

void FakePane::setSelStart(qint32 start)
{
    log_->append(QStringLiteral("pane.setSelStart(%1)").arg(start));
    selStart_ = qBound(0, start, qint32(text_.size()));
    // Moving the start drops the length, so callers set the start first and the length second.
    selLength_ = 0;
    emit SelChange();
}

void FakePane::setSelLength(qint32 length)
{
    log_->append(QStringLiteral("pane.setSelLength(%1)").arg(length));
    // With 10 characters and a start of 7, a length of 5 becomes 3.
    selLength_ = qBound(0, length, qint32(text_.size()) - selStart_);
    emit SelChange();
}

qint32 FakePane::Find(const QString& text, qint32 start, qint32 end, qint32 options)
{
    log_->append(QStringLiteral("pane.Find"));
    if (text.isEmpty())
        return -1;
    const qint32 size = qint32(text_.size());
    const qint32 from = start < 0 ? 0 : qMin(start, size);
    const qint32 to = end < 0 ? size : qBound(from, end, size);
    // Cutting the text at the end bound makes a match fit wholly before it: in "abcabc" with start
    // 1 and end 5, "abc" is not found, as its second occurrence ends at 6.
    const QStringView window = QStringView(text_).left(to);
    qsizetype at = -1;
    if (options & kMatchCase)
        at = window.indexOf(text, from, Qt::CaseSensitive);
    else
        at = instrText(window, text, from);
    if (at < 0)
        return -1;
    // Reached only on a match; a failed search leaves the selection alone and emits nothing.
    selStart_ = qint32(at);
    selLength_ = qint32(text.size());
    emit SelChange();
    return qint32(at);
}

void FakePane::setLocked(bool locked)
{
    log_->append(QStringLiteral("pane.setLocked(%1)").arg(locked));
    locked_ = locked;
}

void FakePane::setEnabled(bool enabled) { enabled_ = enabled; }

void FakePane::setVisible(bool visible) { visible_ = visible; }

void FakePane::setSpanColors(const QVector<ColorSpan>& spans) { spans_ = spans; }

void FakePane::userSelects(qint32 start, qint32 length)
{
    selStart_ = qBound(0, start, qint32(text_.size()));
    selLength_ = qBound(0, length, qint32(text_.size()) - selStart_);
    emit SelChange();
}
