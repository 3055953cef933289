// The logic of the error dialog without a window: the full report, the short
// text shown first, the collapsed or expanded view and the geometry of each
// view in twips. frmShowError applies it to its widgets; tests drive it
// directly.
#pragma once

#include <QString>

#pragma GCC visibility push(hidden)

namespace errors {

class ErrorReportView {
public:
    // Sizes and positions of one view, in twips (1/1440 inch).
    struct Layout {
        QString detailsCaption;
        int windowWidth = 0;
        int windowHeight = 0;
        int supportWidth = 0;
        int bandWidth = 0;
        int imageLeft = 0;
        int textWidth = 0;
        int textHeight = 0;
        int detailsTop = 0;
        int detailsLeft = 0;
        int okTop = 0;
        int okLeft = 0;
        QString text;  // the text box's content
    };

    static constexpr int kTwipsPerPixel = 15;  // 1440 twips per inch at 96 pixels per inch
    static int toPixels(int twips);
    static QString supportText();

    // Takes a new report: keeps it whole and cuts the short text (the part
    // before the first "Time="; the whole text when it has none). The view is
    // left as it is.
    void setReport(const QString& report);
    void showDetails() { expanded_ = true; }
    void hideDetails() { expanded_ = false; }
    // The details link: switches to the other view.
    void toggleDetails() { expanded_ = !expanded_; }

    bool expanded() const { return expanded_; }
    const QString& fullReport() const { return fullReport_; }
    const QString& shortText() const { return shortText_; }
    Layout layout() const;

private:
    QString fullReport_;
    QString shortText_;
    bool expanded_ = false;
};

}  // namespace errors

#pragma GCC visibility pop
