// A submit statement's editable box: a RichPane coloured by one of the
// statement colourings (or by its content), re-coloured on every change. The
// colours are extra selections, so colouring changes no text, raises no
// Change of its own and leaves the caret and the selection where they are.
#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "editor/webtools/StatementColourings.h"

class RichPane;
class QWidget;

class StatementBox : public QObject {
    Q_OBJECT
public:
    // kind unset: the XML colouring when the text holds "<formv" (any case), else the query-string one.
    StatementBox(const QString& objectName, std::optional<StatementColourings::Kind> kind, QWidget* parent,
                 const char* changeLabel);

    RichPane& pane() const { return *pane_; }
    QWidget* widget() const;
    QString text() const;
    void setText(const QString& text);
    // Applies the colouring now.
    void colour();
    int colourings() const { return colourings_; }

private:
    RichPane* pane_;
    std::optional<StatementColourings::Kind> kind_;
    const char* changeLabel_;
    int colourings_ = 0;
};
