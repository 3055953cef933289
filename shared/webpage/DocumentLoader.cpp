#include "shared/webpage/DocumentLoader.h"

#include <QFileInfo>
#include <QStringDecoder>

#include "errors/ExceptionHandler.h"
#include "platform/html/Decoded.h"
#include "platform/runtime/Ansi.h"
#include "platform/runtime/HexValue.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/uri/Uri.h"
#include "shared/webpage/FetchedPage.h"

namespace {

bool startsWithNoCase(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Percent-escapes as bytes; other characters as their Windows-1252 byte
// when they have one, else marked so that the text is kept as it is.
QByteArray unescapedBytes(const QString& path, bool& allAnsi)
{
    QByteArray bytes;
    allAnsi = true;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c == u'%' && i + 2 < path.size() + 0 && rt::hexValue(path[i + 1]) >= 0
            && rt::hexValue(path[i + 2]) >= 0) {
            bytes.append(char(rt::hexValue(path[i + 1]) * 16 + rt::hexValue(path[i + 2])));
            i += 2;
            continue;
        }
        const quint8 code = ansiCode(c);
        if (ansiChar(code) != c)
            allAnsi = false;
        bytes.append(char(code));
    }
    return bytes;
}

}  // namespace

QString DocumentLoader::firstLine(const QString& text)
{
    qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (end < 0)
        end = text.size();
    QString line = text.left(end);
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

QString DocumentLoader::localPathOf(const QString& address)
{
    if (!startsWithNoCase(address, "file:"))
        return {};
    QString rest = address.mid(5);
    qsizetype cut = rest.indexOf(QLatin1Char('?'));
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0 && (cut < 0 || hash < cut))
        cut = hash;
    if (cut >= 0)
        rest.truncate(cut);
    if (rest.startsWith(QLatin1String("//"))) {
        qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
        if (slash < 0)
            slash = rest.size();
        const QString host = rest.mid(2, slash - 2);
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return {};
        rest = rest.mid(slash);
    }
    if (!rest.startsWith(QLatin1Char('/')))
        return {};
    bool allAnsi = true;
    const QByteArray bytes = unescapedBytes(rest, allAnsi);
    if (!allAnsi && !rest.contains(QLatin1Char('%')))
        return rest;  // characters beyond the code page, no escapes: as written
    const QString ansi = fromAnsi(bytes);
    if (QFileInfo::exists(ansi))
        return ansi;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError() && QFileInfo::exists(asUtf8))
        return asUtf8;
    return ansi;
}

std::shared_ptr<html::HtmlDocument> DocumentLoader::createDocumentFromUrl(const QString& address,
                                                                         const std::shared_ptr<HttpClient>& through)
{
    GM_TRY {
        if (address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
            return html::HtmlDocument::parseText(QString(), address);
        if (address.startsWith(QLatin1Char('/')))
            return html::HtmlDocument::fromFile(address);
        if (startsWithNoCase(address, "file:")) {
            const QString path = localPathOf(address);
            if (path.isEmpty())
                raiseRuntime(5);
            return html::HtmlDocument::fromFile(path);
        }
        // Any other text is an address, read as every request reads one
        // (HttpClient::ReadAddress): no scheme is http://, a leading blank
        // is no part of it, and one that does not read fails with why.
        std::shared_ptr<HttpClient> client;
        if (through) {
            // Its own copy: the document's transfer and its event are its own.
            client = through->cloneClient();
        } else {
            client = std::make_shared<HttpClient>();
        }
        const auto read = client->ReadAddress(address);
        if (read->scheme() != QLatin1String("http") && read->scheme() != QLatin1String("https"))
            raiseRuntime(5);
        if (!through)
            client->setOwnSites({address});

        auto doc = html::HtmlDocument::loading(address);
        // The body is parsed whole, so it gets the same cap as a file.
        client->setBodyLimit(html::fileSizeCap());
        const std::weak_ptr<html::HtmlDocument> weakDoc = doc;
        HttpClient* const raw = client.get();
        QObject::connect(raw, &HttpClient::AsynchRequestComplete, raw, [weakDoc, raw, address](const QString& error) {
            const auto target = weakDoc.lock();
            if (!target || target->readyState() == QLatin1String("complete") || target->isAbandoned())
                return;
            if (!error.isEmpty()) {
                target->finishEmpty(address, firstLine(error));
                return;
            }
            const auto response = raw->HttpResponse();
            if (!response) {
                target->finishEmpty(address, runtimeErrorText(91));
                return;
            }
            const FetchedPage page = FetchedPage::fromResponse(*response, address);
            target->finishLoading(page.body, page.contentType, page.finalUrl, page.status);
        });
        doc->setLoadHandle(client);
        client->GetPage(address, true);
        return doc;
    }
    GM_CATCH("DocumentLoader.createDocumentFromUrl(address)", address)
}
