// A plain, modeless text window: a caption, the text, and "Close". Owns
// itself (deleted on close); several may be open at once.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class frmText : public QWidget {
    Q_OBJECT
public:
    explicit frmText(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text as given (the box shows it with its line breaks).
    QString text() const { return text_; }

private:
    QPlainTextEdit* rtbText_;
    QPushButton* cmdOK_;
    QString text_;
};
