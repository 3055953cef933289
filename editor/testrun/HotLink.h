// A flat push button drawn as a hyperlink: link colours, a pointing hand and
// a word-wrapped caption. beforeLink lets the owner cancel the click.
#pragma once

#include <QPushButton>

class QLabel;

class HotLink : public QPushButton {
    Q_OBJECT
public:
    explicit HotLink(const QString& caption = {}, QWidget* parent = nullptr);
    void setBold(bool bold);
    bool isBold() const;
    void setCaption(const QString& caption);
    QString caption() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Sent on every click (or click() from code) while enabled; setting
    // cancel suppresses linkActivated(), the signal owners act on.
    void beforeLink(bool& cancel);
    void linkActivated();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* label_;
};
