#include "editor/shell/TypedAddress.h"

#include <QHash>

#include "platform/runtime/Failure.h"
#include "platform/runtime/KnownSecrets.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "shared/text/BString.h"
#include "shared/uri/AddressSecrets.h"
#include "shared/uri/Uri.h"

namespace {

bool isWebScheme(const QString& scheme) { return scheme == u"http" || scheme == u"https"; }

// Addresses the browser shows without asking any server, taken as written.
bool isBrowserOwnScheme(const QString& scheme) { return scheme == u"about" || scheme == u"data" || scheme == u"qrc"; }

// The reason a reader gives may quote a piece of a typed password on its
// own, however short ("The port 'Pa'" of "https://bob:Pa/ss@site.test/",
// where the '/' ended the host, or "authority 'bob:Pa'"): every piece, between '/', '?', '#' and
// blanks, of what may be a password (from the first ':' past "//" to the
// last '@') is hidden where the reason quotes it.
QString withoutQuotedPieces(const QString& typed, QString why)
{
    const qsizetype slashes = typed.indexOf(QLatin1String("//"));
    const qsizetype colon = typed.indexOf(u':', slashes < 0 ? 0 : slashes + 2);
    const qsizetype at = typed.lastIndexOf(u'@');
    if (colon < 0 || at <= colon)
        return why;
    const QString password = typed.mid(colon + 1, at - colon - 1);
    // Split at what ends a host, then at blanks too.
    for (const bool blanks : {false, true}) {
        qsizetype from = 0;
        for (qsizetype i = 0; i <= password.size(); ++i) {
            if (i < password.size() && password.at(i) != u'/' && password.at(i) != u'?' && password.at(i) != u'#'
                && !(blanks && password.at(i).isSpace()))
                continue;
            const QString piece = password.mid(from, i - from);
            from = i + 1;
            if (piece.isEmpty())
                continue;
            for (const QChar quote : {u'\'', u'"'}) {
                why.replace(quote + piece + quote, quote + QStringLiteral("****") + quote);
                // Quoted with the user name before it ("authority 'bob:Pa'").
                why.replace(u':' + piece + quote, QStringLiteral(":****") + quote);
            }
        }
    }
    return why;
}

}  // namespace

TypedAddress TypedAddress::read(const QString& text, const HttpClient* base)
{
    TypedAddress out;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        out.empty_ = true;
        return out;
    }
    // A refusal names the text, whatever the reader made of it (the scheme
    // "alice" of "alice:pw@host/page"): the passwords of the user
    // information the text holds are registered first, so neither the
    // refusal nor any later text the editor shows of it says them.
    const auto refuse = [&](const QString& why) {
        KnownSecrets::global().addTypedText(trimmed);
        out.refusal_ = withoutQuotedPieces(trimmed, maskPasswords(why));
    };
    // A file is read from the disk, as a run reads a local row. A text
    // typed onto the end of a local path is part of its name: its user
    // information is registered and left out of what is shown and stored,
    // as an address's is.
    if (FileSaver::isLocalPath(trimmed)) {
        KnownSecrets::global().addTypedText(trimmed);
        out.local_ = true;
        out.url_ = trimmed.startsWith(u'/') ? QUrl::fromLocalFile(trimmed)
                                            : QUrl::fromUserInput(trimmed, QString(), QUrl::AssumeLocalFile);
        if (!out.url_.isValid()) {
            refuse(HttpClient::unreadableText(trimmed, out.url_.errorString()));
            return out;
        }
        out.address_ = out.url_.toString(QUrl::FullyEncoded);
        out.exact_ = true;
        const QString withoutPasswords = KnownSecrets::withoutTypedPasswords(trimmed);
        out.hasPassword_ = withoutPasswords != trimmed;
        out.shown_ = out.hasPassword_ ? withoutPasswords : out.address_;
        // Read again from its shown form, the path comes back as typed.
        out.recall_ = trimmed;
        return out;
    }
    AddressSecrets::registerPassword(trimmed);
    std::shared_ptr<Uri> uri;
    try {
        uri = base ? base->ReadAddress(trimmed) : HttpClient().ReadAddress(trimmed);
    } catch (const Failure& f) {
        // The reader's own sentence ("The address … cannot be read: …"):
        // it raises every failure to read as kUnreadableAddress.
        refuse(f.description());
        return out;
    }
    const QString scheme = uri->scheme();
    if (isBrowserOwnScheme(scheme)) {
        out.url_ = QUrl(trimmed);
    } else if (isWebScheme(scheme)) {
        // The reader's own writing is what loads, with no second reader to
        // refuse or rewrite it: url() only carries it where it can. It is
        // written as the URL standard writes an address: the host in lower
        // case, no default port, an empty path as "/".
        uri->setHost(uri->Host().toLower());
        if (uri->Port() == uri->DefaultPort(scheme))
            uri->setPort(-1);
        if (uri->path().isEmpty())
            uri->setPath(QStringLiteral("/"));
        out.address_ = uri->ToExternalForm()->ToString();
        out.url_ = QUrl(out.address_, QUrl::TolerantMode);
        out.exact_ = out.url_.isValid() && out.url_.toString(QUrl::FullyEncoded) == out.address_;
        const qsizetype colon = uri->userInfo().indexOf(u':');
        out.hasPassword_ = colon >= 0 && colon + 1 < uri->userInfo().size();
        out.shown_ = withoutPassword(out.address_);
        return out;
    } else {
        // "intranet:8080/x" reads as the scheme "intranet", as a run reads it.
        refuse(HttpClient::unreadableText(
            trimmed, QStringLiteral("its scheme \"%1\" is not one the browser opens; a web address starts with "
                                    "http:// or https://")
                         .arg(scheme)));
        return out;
    }
    if (!out.url_.isValid()) {
        refuse(HttpClient::unreadableText(trimmed, out.url_.errorString()));
        out.url_ = QUrl();
        return out;
    }
    out.address_ = out.url_.toString(QUrl::FullyEncoded);
    out.exact_ = true;
    out.shown_ = out.address_;
    return out;
}

namespace {

QHash<QString, QString>& sessionAddresses()
{
    static QHash<QString, QString> addresses;
    return addresses;
}

}  // namespace

void TypedAddress::remember(const TypedAddress& read)
{
    if (read.isReadable() && read.hasPassword())
        sessionAddresses().insert(read.shown(), read.recall_.isEmpty() ? read.address() : read.recall_);
}

QString TypedAddress::recalled(const QString& text) { return sessionAddresses().value(text.trimmed(), text); }

TypedAddress TypedAddress::fromBox(const QString& text)
{
    TypedAddress out = read(recalled(text));
    out.typed_ = text.trimmed();
    return out;
}

QString TypedAddress::listed() const
{
    remember(*this);
    return hasPassword_ ? shown_ : typed_;
}

TypedAddress TypedAddress::loadable(const QString& text, const QString& source)
{
    TypedAddress read = TypedAddress::read(text);
    if (!read.isEmpty() && !read.isReadable())
        throw Failure(HttpClient::kUnreadableAddress, source, read.refusal());
    return read;
}

QString TypedAddress::withoutPassword(const QString& address)
{
    // A local path or file: address holds no user information of its own:
    // what reads as one was typed onto its end.
    if (FileSaver::isLocalPath(address))
        return KnownSecrets::withoutTypedPasswords(address);
    // The user information is the address reader's, as every road reads it.
    Uri uri;
    try {
        uri.Parse(address);
    } catch (const Failure&) {
        return maskPasswords(address);
    }
    const qsizetype colon = uri.userInfo().indexOf(u':');
    if (colon < 0)
        return address;
    uri.setUserInfo(uri.userInfo().left(colon));
    return uri.ToExternalForm()->ToString();
}
