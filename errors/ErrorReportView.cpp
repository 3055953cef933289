/*
 * Computes what the error dialog shows from the stored report and the expanded flag. setReport
 * cuts the short text once, and layout() builds a fresh set of positions on each call, so a caller
 * asks again after a toggle and converts with toPixels.
 */
#include "errors/ErrorReportView.h"

#include <QtMath>

#pragma GCC visibility push(hidden)

namespace errors {

int ErrorReportView::toPixels(int twips)
{
    // Rounds to the nearest pixel: 5295 twips give 353.
    return qRound(double(twips) / kTwipsPerPixel);
}

QString ErrorReportView::supportText()
{
    return QStringLiteral(
        "A description of what has happened is included below.  If you need additional "
        "assistance, contact quillmoor support at support@quillmoor.example.");
}

void ErrorReportView::setReport(const QString& report)
{
    fullReport_ = report;
    const qsizetype at = report.indexOf(QLatin1String("Time="));
    // A text without "Time=" (a message rather than a report) is shown whole.
    shortText_ = at < 0 ? report : report.left(at);
}

ErrorReportView::Layout ErrorReportView::layout() const
{
    Layout l;
    l.detailsCaption = expanded_ ? QStringLiteral("Hide Details") : QStringLiteral("Show Details");
    l.windowHeight = expanded_ ? 5295 : 3360;
    l.windowWidth = expanded_ ? 8685 : 5295;
    const int w = l.windowWidth;
    const int h = l.windowHeight;
    // Everything below hangs on the window's right and bottom edges. Collapsed, a width of 5295
    // gives a band of 5235 and an image at 4440, and a height of 3360 puts both links at 2760.
    l.supportWidth = w - 1320;
    l.bandWidth = w - 60;
    l.imageLeft = l.bandWidth - 795;
    l.textWidth = w - 240;
    l.textHeight = expanded_ ? 3495 : 1575;
    l.detailsTop = h - 600;
    l.detailsLeft = w - 2055;
    l.okTop = h - 600;
    l.okLeft = w - 765;
    l.text = expanded_ ? fullReport_ : shortText_;
    return l;
}

}  // namespace errors

#pragma GCC visibility pop
