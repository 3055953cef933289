/*
 * Sends addresses to one process-wide opener and reports by a bool whether it took them. openUrl
 * filters by scheme first; openMailto builds its own address and goes straight to handOver,
 * because isOpenable refuses the mailto scheme.
 */
#include "platform/shell/Shell.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace shell {

namespace {

bool desktopOpen(const QUrl& url)
{
    // QDesktopServices needs a GUI application; without one it can only fail.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

// Holds the replaceable opener; while it is empty, handOver uses the desktop.
Opener& installed()
{
    static Opener opener;
    return opener;
}

bool handOver(const QUrl& url)
{
    // An opener that throws counts as one that did not take the address, so callers get false
    // instead of an exception.
    try {
        const Opener& opener = installed();
        return opener ? opener(url) : desktopOpen(url);
    } catch (...) {
        return false;
    }
}

QByteArray encodeValue(const QString& text)
{
    // Unreserved characters only: "-", ".", "_" and "~" besides letters and digits.
    return QUrl::toPercentEncoding(text);
}

}  // namespace

Opener setOpener(Opener opener)
{
    Opener previous = std::move(installed());
    // Must follow at once: a moved-from std::function has an unspecified state until it is
    // assigned again.
    installed() = std::move(opener);
    return previous;
}

bool isOpenable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"file");
}

bool openUrl(const QUrl& url)
{
    return isOpenable(url) && handOver(url);
}

QUrl mailtoUrl(const QStringList& to, const QString& subject, const QString& body)
{
    QByteArray text = "mailto:";
    for (qsizetype i = 0; i < to.size(); ++i) {
        if (i > 0)
            text += ',';
        text += QUrl::toPercentEncoding(to.at(i), "@");
    }
    QList<QByteArray> fields;
    if (!subject.isEmpty())
        fields << "subject=" + encodeValue(subject);
    if (!body.isEmpty())
        fields << "body=" + encodeValue(body);
    if (!fields.isEmpty())
        text += '?' + fields.join('&');
    // The text is already percent-encoded, so it is parsed as encoded; "%26" stays data and does
    // not become a field separator.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

bool openMailto(const QStringList& to, const QString& subject, const QString& body)
{
    const QUrl url = mailtoUrl(to, subject, body);
    if (!url.isValid())
        return false;
    return handOver(url);
}

}  // namespace shell
