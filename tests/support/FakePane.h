// A Selection Pane for tests of the document plug-in: holds the authoritative
// string, implements Find by the pane contract, emits Change only from
// setText, and writes every call into an ordered log that it may share with
// a FakeBrowser. One thread.
#pragma once

#include <QStringList>
#include <memory>

#include "shared/design/IRichPane.h"

class FakePane : public IRichPane {
    Q_OBJECT
public:
    explicit FakePane(std::shared_ptr<QStringList> log = std::make_shared<QStringList>());

    QString Text() const override { return text_; }
    void setText(const QString& text) override;
    qint32 SelStart() const override { return selStart_; }
    void setSelStart(qint32 start) override;
    qint32 SelLength() const override { return selLength_; }
    void setSelLength(qint32 length) override;
    QString SelText() const override { return text_.mid(selStart_, selLength_); }
    qint32 Find(const QString& text, qint32 start = -1, qint32 end = -1, qint32 options = 0) override;
    void setLocked(bool locked) override;
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void setSpanColors(const QVector<ColorSpan>& spans) override;

    // Selects [start, start + length) as the user would.
    void userSelects(qint32 start, qint32 length);

    const std::shared_ptr<QStringList>& log() const { return log_; }
    bool locked() const { return locked_; }
    QVector<ColorSpan> spanColors() const { return spans_; }

private:
    std::shared_ptr<QStringList> log_;
    QString text_;
    qint32 selStart_ = 0;
    qint32 selLength_ = 0;
    bool locked_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    QVector<ColorSpan> spans_;
};
