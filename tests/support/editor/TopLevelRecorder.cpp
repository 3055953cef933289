/*
 * Redirects the error module's global hooks to this object for its lifetime, so two recorders must
 * not overlap.
 */
#include "tests/support/editor/TopLevelRecorder.h"

#include <QFile>

#include "errors/ExceptionHandler.h"

TopLevelRecorder::TopLevelRecorder()
{
    errors::ExceptionHandler::resetState();
    errors::setDialogPresenter([this](const QString& report) { reports_ << report; });
    errors::setLogFolder(logDir_.path());
    errors::setEventPump([] {});
}

TopLevelRecorder::~TopLevelRecorder()
{
    errors::ExceptionHandler::resetState();
    // The presenter holds a pointer to this object and must be dropped before it dies.
    errors::setDialogPresenter({});
    errors::setLogFolder(QString());
    errors::setEventPump({});
}

int TopLevelRecorder::count(const QString& text) const
{
    int n = 0;
    for (const QString& r : reports_)
        if (r.contains(text))
            ++n;
    return n;
}

QString TopLevelRecorder::logText() const
{
    QFile f(logDir_.path() + QStringLiteral("/LogFile.txt"));
    // A log that cannot be opened, such as one never written, reads as empty.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
