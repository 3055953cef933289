#include "platform/http/CurlHttpTransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QStringDecoder>
#include <algorithm>

#include "platform/http/BodyText.h"
#include "platform/http/CurlMulti.h"
#include "platform/http/TransportError.h"
#include "platform/runtime/Ansi.h"

namespace http {

using namespace transport_error;

namespace {

QString withoutLineBreaks(QString text)
{
    // A text without any is kept as it is, not copied.
    if (text.contains(QLatin1Char('\r')))
        text.remove(QLatin1Char('\r'));
    if (text.contains(QLatin1Char('\n')))
        text.remove(QLatin1Char('\n'));
    return text;
}

QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The request header line of a value, CR and LF removed: "Name: value" in
// the code page, or "Name;" for an empty value (curl's way of sending one).
QByteArray headerLineOf(const QString& name, const QString& value)
{
    const QString clean = withoutLineBreaks(value);
    if (clean.isEmpty())
        return toAnsi(name) + ';';
    QByteArray line = toAnsi(name);
    line.reserve(line.size() + 2 + clean.size());
    line += ": ";
    line += toAnsi(clean);
    return line;
}

// The same, a long line kept for the thread while the same text comes
// again: a full jar's Cookie header, tens of kilobytes sent unchanged with
// every request, is looked at and encoded once, and no request allocates
// and frees a copy of it (at the top of the heap, the allocator hands such a
// block back to the system and asks for it again).
QByteArray headerLine(const QString& name, const QString& value)
{
    constexpr qsizetype kKeptFrom = 1024;
    if (value.size() < kKeptFrom)
        return headerLineOf(name, value);
    struct Kept {
        QString name, value;
        QByteArray line;
    };
    thread_local Kept kept;
    // The same text is mostly the very string (a jar hands out the header
    // it keeps), which no one can change while it is kept here: compared by
    // its characters only where it is not. A text over memory it does not
    // own is kept as a copy, so that memory changing is never taken for
    // the same text.
    const bool same = kept.name == name && kept.value.size() == value.size()
                      && (kept.value.constData() == value.constData() || kept.value == value);
    if (!same) {
        const bool owned = value.data_ptr().isMutable();  // its own block, not raw data
        kept = Kept{name, owned ? value : QString(value.constData(), value.size()), headerLineOf(name, value)};
    }
    return kept.line;
}

}  // namespace

QString reasonPhraseText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? fromAnsi(bytes) : text;
}

QString headerLineText(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "location" || name == "refresh" || name == "content-location") {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8(line);
            if (!utf8.hasError())
                return text;
        }
    }
    return fromAnsi(line);
}

TrustedAuthorities trustedAuthorities(const HttpSettings& settings)
{
    // The authorities a user without administrator rights adds, in the
    // variables TLS tools read, go beside the system's: the bundle takes the
    // place of the system's bundle file, whose authorities the system's
    // folder (searched after the user's) holds too, so the system's stay
    // trusted whichever of the two is named.
    const QString bundle = !settings.caBundle.isEmpty() ? settings.caBundle
                                                        : QString::fromLocal8Bit(qgetenv("SSL_CERT_FILE"));
    const QString folder = !settings.caFolder.isEmpty() ? settings.caFolder
                                                        : QString::fromLocal8Bit(qgetenv("SSL_CERT_DIR"));
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const QByteArray systemFolder = info && info->capath ? QByteArray(info->capath) : QByteArray();
    TrustedAuthorities trusted;
    trusted.bundle = bundle.toLocal8Bit();
    if (bundle.isEmpty() && folder.isEmpty())
        return trusted;  // curl's own defaults: the system's
    // OpenSSL reads a folder list parted by ':'.
    trusted.folders = folder.toLocal8Bit();
    if (!systemFolder.isEmpty())
        trusted.folders += (trusted.folders.isEmpty() ? QByteArray() : QByteArray(":")) + systemFolder;
    return trusted;
}

CurlHttpTransport::CurlHttpTransport()
{
    CurlMulti::forThisThread();  // initialises libcurl before the first handle
    easy_ = curl_easy_init();
}

CurlHttpTransport::~CurlHttpTransport()
{
    // In flight: leave quietly; the queue's weak reference is already dead.
    if (state_ == State::InFlight)
        CurlMulti::forThisThread().remove(this);
    curl_easy_cleanup(easy_);
}

void CurlHttpTransport::setOption(Option option, const Variant& value)
{
    switch (option) {
    case Option::UserAgentString:
        userAgent_ = withoutLineBreaks(value.toString());
        break;
    case Option::EnableRedirects:
        // Redirects are the exchange's: the transport never follows one.
        if (value.toBool())
            raiseRuntime(5, QStringLiteral("WinHttp.WinHttpRequest"));
        break;
    case Option::EnableTracing:
        tracing_ = value.toBool();
        break;
    case Option::EscapePercentInURL:          // the URL always goes out as given
    case Option::SslErrorIgnoreFlags:         // certificate checks follow HttpSettings::verifyTls and the secrets sent
    case Option::EnableHttpsToHttpRedirects:  // no automatic redirects to allow
    case Option::EnablePassportAuthentication:
        break;
    }
}

QString CurlHttpTransport::checkUrl(const QString& url, QString* userInfo) const
{
    const int colon = url.indexOf(QLatin1Char(':'));
    const QString scheme = colon > 0 ? url.left(colon).toLower() : QString();
    bool schemeChars = !scheme.isEmpty() && scheme[0].isLetter();
    for (QChar c : scheme)
        schemeChars = schemeChars && (c.isLetterOrNumber() || c == '+' || c == '-' || c == '.');
    if (!schemeChars)
        throw transportFailure(kInvalidUrl);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw transportFailure(kUnrecognizedScheme);
    if (url.mid(colon + 1, 2) != QLatin1String("//"))
        throw transportFailure(kInvalidUrl);
    // The authority: up to the path, query or fragment; then without user
    // information and port.
    const QString rest = url.mid(colon + 3);
    int end = rest.size();
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = rest.indexOf(stop);
        if (at >= 0)
            end = std::min(end, at);
    }
    QString host = rest.left(end);
    const int at = host.lastIndexOf(QLatin1Char('@'));
    host = host.mid(at + 1);
    if (host.startsWith(QLatin1Char('['))) {
        host = host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
    } else {
        const int portAt = host.indexOf(QLatin1Char(':'));
        if (portAt >= 0)
            host.truncate(portAt);
    }
    if (host.isEmpty())
        throw transportFailure(kInvalidUrl);

    // The user information goes apart from the address: curl sends what an
    // address carries at once, before any server asked for it.
    QString sent = url;
    if (at >= 0) {
        if (userInfo)
            *userInfo = rest.left(at);
        sent.remove(colon + 3, at + 1);
    }
    CURLU* parsed = curl_url();
    const QByteArray bytes = sent.toUtf8();
    const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, bytes.constData(), CURLU_PATH_AS_IS);
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK)
        throw transportFailure(kInvalidUrl);
    return sent;
}

void CurlHttpTransport::open(const QString& method, const QString& url, bool async)
{
    if (state_ == State::InFlight)
        CurlMulti::forThisThread().remove(this);
    ++generation_;
    state_ = State::Idle;
    failure_.reset();
    status_ = 0;
    statusText_.clear();
    headers_.clear();
    contentType_.clear();
    body_.clear();
    bodyTooLarge_ = false;
    serverChallenges_ = 0;
    requestHeaders_.clear();
    carriesSecret_ = false;
    // libcurl keeps the user information of an address whose transfer
    // failed before it ended, past a reset, and sends it with the handle's
    // next transfer, wherever that goes: such a handle is not reused.
    if (urlHasUserInfo_) {
        curl_easy_cleanup(easy_);
        easy_ = curl_easy_init();
    }
    urlHasUserInfo_ = false;
    urlCredentials_.reset();
    guardsSecret_ = false;
    errorText_[0] = '\0';
    opened_ = false;
    method_ = method.toUpper();
    async_ = async;
    QString userInfo;
    try {
        url_ = checkUrl(url, &userInfo);
    } catch (const Failure& f) {
        url_ = url;
        state_ = State::Failed;
        failure_ = f;
        throw;
    }
    if (!userInfo.isNull()) {
        // This address's own credentials, for this send alone, presented
        // only in answer to the server's challenge.
        urlHasUserInfo_ = true;
        const int colon = userInfo.indexOf(QLatin1Char(':'));
        const auto decoded = [](const QString& text) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
        };
        urlCredentials_ = qMakePair(decoded(colon < 0 ? userInfo : userInfo.left(colon)),
                                    colon < 0 ? QString() : decoded(userInfo.mid(colon + 1)));
    }
    // Live connections stay in the multi handle's cache across the reset.
    curl_easy_reset(easy_);
    curl_easy_setopt(easy_, CURLOPT_URL, url_.toUtf8().constData());
    opened_ = true;
}

void CurlHttpTransport::setCredentials(const QString& user, const QString& password, CredentialsFor target)
{
    auto& credentials = target == CredentialsFor::Proxy ? proxyCredentials_ : serverCredentials_;
    if (user.isEmpty() && password.isEmpty())
        credentials.reset();
    else
        credentials = qMakePair(user, password);
}

void CurlHttpTransport::setRequestHeader(const QString& name, const QString& value)
{
    // The value loses its line breaks as its line is built.
    const QString cleanName = withoutLineBreaks(name);
    for (auto& header : requestHeaders_) {
        if (header.first.compare(cleanName, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    requestHeaders_.append(qMakePair(cleanName, value));
}

void CurlHttpTransport::send() { startTransfer(nullptr); }

void CurlHttpTransport::send(const QString& body)
{
    const QByteArray bytes = body.toUtf8();
    startTransfer(&bytes);
}

void CurlHttpTransport::startTransfer(const QByteArray* body)
{
    if (state_ == State::Failed && failure_)
        throw *failure_;
    if (!opened_ || state_ != State::Idle)
        throw transportFailure(kNotYetAvailable);
    applyOptions(body);
    CurlMulti& multi = CurlMulti::forThisThread();
    state_ = State::InFlight;
    multi.add(this);
    if (async_)
        return;
    multi.driveUntil([this] { return state_ != State::InFlight; }, -1);
    if (state_ == State::Failed)
        throw *failure_;
}

void CurlHttpTransport::applyOptions(const QByteArray* body)
{
    const HttpSettings& settings = httpSettings();
    CURL* h = easy_;

    // A request body goes out for POST, and for another method only when
    // there is one; the length curl sends is always the byte count.
    const bool sendsBody = body && (method_ == QLatin1String("POST") || !body->isEmpty());
    if (method_ == QLatin1String("GET") && !sendsBody) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method_ == QLatin1String("HEAD")) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method_ == QLatin1String("POST")) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_.toLatin1().constData());
    }
    if (sendsBody || method_ == QLatin1String("POST")) {
        const QByteArray bytes = body ? *body : QByteArray();
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bytes.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, bytes.constData());
    }

    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // "" switches off every proxy, the environment's included.
    curl_easy_setopt(h, CURLOPT_PROXY, settings.proxy.toUtf8().constData());
    // A secret goes only over a connection that proves it is its site. curl
    // reuses a kept connection only for a transfer of the same checks, so
    // one opened unchecked never carries a secret.
    const auto& credentials = urlCredentials_ ? urlCredentials_ : serverCredentials_;
    guardsSecret_ = carriesSecret_ || credentials.has_value()
                    || std::any_of(requestHeaders_.begin(), requestHeaders_.end(), [](const auto& header) {
                           return header.first.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0;
                       });
    const bool verifying = settings.verifyTls || guardsSecret_;
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verifying ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verifying ? 2L : 0L);
    if (verifying) {
        const TrustedAuthorities trusted = trustedAuthorities(settings);
        if (!trusted.bundle.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, trusted.bundle.constData());
        if (!trusted.folders.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAPATH, trusted.folders.constData());
    }
    errorText_[0] = '\0';
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText_);
    const qint64 timeout = timeLimitMs_ > 0 ? std::min<qint64>(timeLimitMs_, settings.totalTimeoutMs)
                                            : qint64(settings.totalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(timeout));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(settings.lowSpeedSeconds));
    curl_easy_setopt(h, CURLOPT_VERBOSE, (tracing_ && settings.trace) ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlHttpTransport::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlHttpTransport::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    connectGuard_ = settings.connectGuard;
    if (connectGuard_) {
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &CurlHttpTransport::onOpenSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    }
    if (credentials) {
        // More than one method allowed: curl first asks without them and
        // presents them only in answer to the server's challenge.
        curl_easy_setopt(h, CURLOPT_USERNAME, credentials->first.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, credentials->second.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }
    if (proxyCredentials_) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyCredentials_->first.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyCredentials_->second.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    }

    // Headers in call order. curl keeps its own Accept; its Expect and its
    // default Content-Type are switched off, and Content-Length, when set,
    // is always the length of the body actually sent.
    headerLines_.clear();
    auto append = [this](QByteArray line) { headerLines_.push_back(std::move(line)); };
    auto isSet = [this](const char* name) {
        for (const auto& header : requestHeaders_) {
            if (header.first.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (!userAgent_.isEmpty() && !isSet("User-Agent"))
        append("User-Agent: " + toAnsi(userAgent_));
    for (const auto& [name, value] : requestHeaders_) {
        if (name.isEmpty())
            continue;
        if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
            if (sendsBody || method_ == QLatin1String("POST"))
                append(toAnsi(name) + ": " + QByteArray::number(body ? body->size() : 0));
            continue;
        }
        append(headerLine(name, value));
    }
    append("Expect:");
    if ((sendsBody || method_ == QLatin1String("POST")) && !isSet("Content-Type"))
        append("Content-Type:");
    headerNodes_.assign(headerLines_.size(), curl_slist{});
    for (size_t i = 0; i < headerLines_.size(); ++i) {
        // curl reads the list and never writes to it.
        headerNodes_[i].data = const_cast<char*>(headerLines_[i].constData());
        headerNodes_[i].next = i + 1 < headerNodes_.size() ? &headerNodes_[i + 1] : nullptr;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerNodes_.empty() ? nullptr : headerNodes_.data());
}

bool CurlHttpTransport::waitForResponse(int timeoutSeconds)
{
    if (!async_ || state_ != State::InFlight)
        return true;
    const qint64 deadline = CurlMulti::steadyNowMs() + qint64(timeoutSeconds) * 1000;
    CurlMulti::forThisThread().driveUntil([this] { return state_ != State::InFlight; }, deadline);
    return state_ != State::InFlight;
}

void CurlHttpTransport::transferDone(CURLcode result)
{
    if (result == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        status_ = qint32(code);
        state_ = State::Done;
    } else {
        if (bodyTooLarge_)
            failure_ = bodyLimitFailure(bodyLimit_);
        else if (guardsSecret_ && isCertificateFailure(result))
            failure_ = unverifiedCertificateFailure(QString::fromUtf8(errorText_));
        else
            failure_ = transportFailureFor(result);
        state_ = State::Failed;
    }
    if (async_)
        CurlMulti::forThisThread().queueCompletion(weak_from_this(), generation_);
}

void CurlHttpTransport::deliverCompletion(quint64 generation)
{
    if (generation != generation_)
        return;
    if (state_ == State::Done)
        emit OnResponseFinished();
    else if (state_ == State::Failed && failure_)
        emit OnError(failure_->number(), failure_->description());
}

void CurlHttpTransport::throwIfNotReadable() const
{
    if (state_ == State::Done)
        return;
    if (state_ == State::Failed && failure_)
        throw *failure_;
    throw transportFailure(kNotYetAvailable);
}

qint32 CurlHttpTransport::status() const
{
    throwIfNotReadable();
    return status_;
}

QString CurlHttpTransport::statusText() const
{
    throwIfNotReadable();
    return statusText_;
}

QString CurlHttpTransport::allResponseHeaders() const
{
    throwIfNotReadable();
    return headers_;
}

QByteArray CurlHttpTransport::responseBody() const
{
    throwIfNotReadable();
    return body_;
}

bool CurlHttpTransport::serverRefusedCredentials() const
{
    // curl answers a challenge it understands within the transfer, so a
    // second 401 follows credentials it presented.
    return state_ == State::Done && (urlCredentials_ || serverCredentials_)
        && (serverChallenges_ >= 2 || (serverChallenges_ >= 1 && status_ == 403));
}

bool CurlHttpTransport::presentedCredentials() const
{
    return state_ == State::Done && (urlCredentials_ || serverCredentials_) && serverChallenges_ >= 1;
}

QString CurlHttpTransport::responseText() const
{
    throwIfNotReadable();
    return decodeBodyText(body_, contentType_);
}

size_t CurlHttpTransport::onHeader(char* data, size_t size, size_t count, void* selfp)
{
    auto* self = static_cast<CurlHttpTransport*>(selfp);
    const size_t n = size * count;
    const QByteArray line = withoutLineEnd(QByteArray(data, qsizetype(n)));
    if (line.startsWith("HTTP/")) {
        // A new answer (1xx, an authentication leg, a proxy's answer, the
        // final one): only the last one counts.
        self->headers_.clear();
        self->contentType_.clear();
        self->body_.clear();
        self->statusText_.clear();
        int i = line.indexOf(' ');
        if (i >= 0) {
            while (i < line.size() && line[i] == ' ')
                ++i;
            if (line.mid(i, 3) == "401")
                ++self->serverChallenges_;
            while (i < line.size() && line[i] != ' ')
                ++i;
            if (i < line.size())
                self->statusText_ = reasonPhraseText(line.mid(i + 1)).trimmed();
        }
        return n;
    }
    if (line.isEmpty())
        return n;
    const QString text = headerLineText(line);
    self->headers_ += text + QLatin1String("\r\n");
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon > 0 && text.left(colon).trimmed().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
        self->contentType_ = text.mid(colon + 1).trimmed();
    return n;
}

size_t CurlHttpTransport::onBody(char* data, size_t size, size_t count, void* selfp)
{
    auto* self = static_cast<CurlHttpTransport*>(selfp);
    const size_t n = size * count;
    if (self->bodyLimit_ > 0 && qint64(n) > self->bodyLimit_ - qint64(self->body_.size())) {
        // Returning less than given makes curl stop the transfer.
        self->bodyTooLarge_ = true;
        return 0;
    }
    // The buffer grows geometrically, but never past the limit: a body that
    // reaches its limit holds at most the limit, not twice it.
    const qint64 needed = qint64(self->body_.size()) + qint64(n);
    if (self->bodyLimit_ > 0 && needed > self->body_.capacity())
        self->body_.reserve(qsizetype(std::min(std::max(needed, 2 * qint64(self->body_.capacity())), self->bodyLimit_)));
    self->body_.append(data, qsizetype(n));
    return n;
}

curl_socket_t CurlHttpTransport::onOpenSocket(void* selfp, curlsocktype, curl_sockaddr* address)
{
    auto* self = static_cast<CurlHttpTransport*>(selfp);
    char text[INET6_ADDRSTRLEN] = {};
    quint16 port = 0;
    if (address->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address->family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    if (self->connectGuard_ && !self->connectGuard_(QString::fromLatin1(text), port))
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

}  // namespace http
