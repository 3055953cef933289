// A rich-text pane over an owned QTextEdit: the Selection Pane and the source
// pane. The pane's own string is the text (the widget's plain text would turn
// CR LF into one break and U+00A0 into a blank); PaneText maps its offsets
// onto the widget's document, and user edits are applied to the string from
// the document's change notices. Colours are extra selections, so they never
// touch the text or raise Change. The inactive highlight equals the active
// one, so a selection stays visible when the pane loses the focus.
#pragma once

#include <QPointer>
#include <QTextEdit>

#include "editor/shell/PaneText.h"
#include "shared/design/IRichPane.h"


class QWidget;

class RichPane : public IRichPane {
    Q_OBJECT
public:
    // The widget is created here, named objectName, parented to parent.
    RichPane(const QString& objectName, QWidget* parent = nullptr);
    ~RichPane() override;

    QTextEdit* widget() const { return edit_; }

    QString Text() const override { return text_.text(); }
    void setText(const QString& text) override;
    qint32 SelStart() const override;
    void setSelStart(qint32 start) override;
    qint32 SelLength() const override;
    void setSelLength(qint32 length) override;
    QString SelText() const override;
    qint32 Find(const QString& text, qint32 start = -1, qint32 end = -1, qint32 options = 0) override;
    void setLocked(bool locked) override;
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void setSpanColors(const QVector<ColorSpan>& spans) override;

    // The spans last set (tests read the colouring through it).
    const QVector<ColorSpan>& spanColors() const { return spans_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void select(int strStart, int strLength);
    void onContentsChange(int position, int removed, int added);

    QPointer<QTextEdit> edit_;
    // The edit's viewport, compared by address only (see eventFilter).
    QPointer<QWidget> viewport_;
    PaneText text_;
    QVector<ColorSpan> spans_;
    bool settingText_ = false;  // our own document writes are no user edits
};
