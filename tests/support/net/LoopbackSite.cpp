/*
 * Builds small link pages and registers them as scripted answers.
 */
#include "tests/support/net/LoopbackSite.h"

QByteArray LoopbackSite::html(const QStringList& hrefs)
{
    QByteArray out("<html><body>\n");
    for (const QString& href : hrefs)
        out += "<a href=\"" + href.toUtf8() + "\">link</a>\n";
    return out + "</body></html>\n";
}

void LoopbackSite::page(const QByteArray& target, const QStringList& hrefs, int status, const QByteArray& reason)
{
    server_.script(target, {ScriptedAnswer::ok(html(hrefs), "Content-Type: text/html\r\n", status, reason)});
}

void LoopbackSite::generate(int pages, int links, int padBytes)
{
    for (int p = 0; p < pages; ++p) {
        QStringList hrefs;
        for (int i = 1; i <= links; ++i)
            hrefs << QStringLiteral("/p%1.html").arg((links * p + i) % pages);
        QByteArray body = html(hrefs);
        // The comment marks take 7 bytes, so a 100-byte body padded to 200 gets 93 fillers.
        if (body.size() + 7 < padBytes)
            body += "<!--" + QByteArray(padBytes - body.size() - 7, 'x') + "-->";
        server_.script("/p" + QByteArray::number(p) + ".html",
                       {ScriptedAnswer::ok(body, "Content-Type: text/html\r\n")});
    }
}
