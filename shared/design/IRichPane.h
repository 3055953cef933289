// A rich-text pane (the Selection Pane, the source pane) as the document
// plug-in and the editor's controller see it. The implementation holds the
// authoritative text: Text() returns exactly what setText() stored, and every
// offset counts UTF-16 units of that string (never of a widget's plain-text
// rendering). The editor implements it over its text widget; tests use
// tests/support/FakePane.
//
// Contract:
// - setText keeps the text exactly and emits Change once; nothing else emits
//   Change (setSpanColors neither).
// - setSelStart clamps to 0..length and sets SelLength to 0; setSelLength
//   clamps to length - SelStart. SelText() is Text().mid(SelStart, SelLength).
// - Find(text, start, end, options) searches [start, end) (-1: the text's
//   start, or end). It returns the 0-based index of the first match and
//   selects it, or -1 and leaves the selection; an empty text gives -1.
//   Options 4 matches case; without options it folds case as the design-time
//   searches do (the engine's case-insensitive search, unit for unit), never
//   by whole words.
// - setSpanColors replaces every colour of the text.
// Controls belong to the editor; holders keep them as QPointer. One thread.
#pragma once

#include <QObject>
#include <QRgb>
#include <QString>
#include <QVector>

#include "platform/runtime/Export.h"

struct ColorSpan {
    qint32 start;
    qint32 length;
    QRgb color;
};

class GM_EXPORT IRichPane : public QObject {
    Q_OBJECT
public:
    ~IRichPane() override;

    static constexpr qint32 kMatchCase = 4;

    virtual QString Text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual qint32 SelStart() const = 0;
    virtual void setSelStart(qint32 start) = 0;
    virtual qint32 SelLength() const = 0;
    virtual void setSelLength(qint32 length) = 0;
    virtual QString SelText() const = 0;
    virtual qint32 Find(const QString& text, qint32 start = -1, qint32 end = -1, qint32 options = 0) = 0;
    virtual void setLocked(bool locked) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setSpanColors(const QVector<ColorSpan>& spans) = 0;

signals:
    void Change();
    void SelChange();
    void MouseDown(int button, int shift, int x, int y);

protected:
    explicit IRichPane(QObject* parent = nullptr);
};
