#include "shared/http/HttpWebRequest.h"

#include <QLocale>
#include <algorithm>
#include <chrono>

#include "errors/ExceptionHandler.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/HttpTransport.h"
#include "platform/http/TransportError.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/http/CookieRules.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"

using http::HttpTransport;

namespace {

qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

QString HttpWebRequest::siteOf(const Uri& uri) { return CookieRules::siteOf(uri); }

QString HttpWebRequest::addressSent(const Uri& address)
{
    if (address.userInfo().isEmpty())
        return address.ToExternalForm()->ToString();
    const auto bare = address.cloneUri();
    bare->setUserInfo(QString());
    return bare->ToExternalForm()->ToString();
}

QString HttpWebRequest::refererSent(const QString& address)
{
    // The address reader finds the user information, as it does for every
    // address sent; text it cannot read as an address has no authority.
    try {
        Uri uri;
        uri.Parse(address);
        if (!uri.Host().isEmpty()) {
            uri.setUserInfo(QString());
            uri.setFragment(QString());
            return uri.ToExternalForm()->ToString();
        }
    } catch (const Failure&) {
    }
    const qsizetype hash = address.indexOf(u'#');
    return hash < 0 ? address : address.left(hash);
}

HttpWebRequest::HttpWebRequest() : headers_(std::make_shared<Dictionary>())
{
    headers_->setCompareMode(rt::CompareMethod::Text);
}

HttpWebRequest::~HttpWebRequest() = default;

QString HttpWebRequest::header(const QString& name) const
{
    return headers_->exists(name) ? headers_->value(name).toString() : QString();
}

void HttpWebRequest::setHeader(const QString& name, const QString& value)
{
    if (!value.isEmpty())
        headers_->setItem(name, value);
}

qint32 HttpWebRequest::ContentLength() const
{
    const QString text = header(QStringLiteral("Content-Length"));
    return text.isEmpty() ? 0 : Variant(text).toInt32();
}

void HttpWebRequest::setContentLength(qint32 value)
{
    if (value != 0)
        setHeader(QStringLiteral("Content-Length"), QString::number(value));
}

QString HttpWebRequest::ContentType() const { return header(QStringLiteral("Content-Type")); }
void HttpWebRequest::setContentType(const QString& value) { setHeader(QStringLiteral("Content-Type"), value); }
QString HttpWebRequest::UserAgent() const { return header(QStringLiteral("User-Agent")); }
void HttpWebRequest::setUserAgent(const QString& value) { setHeader(QStringLiteral("User-Agent"), value); }
QString HttpWebRequest::RefererUrl() const { return header(QStringLiteral("Referer")); }
void HttpWebRequest::setRefererUrl(const QString& value) { setHeader(QStringLiteral("Referer"), value); }

std::shared_ptr<CookieContainer> HttpWebRequest::Cookies()
{
    if (!cookies_)
        cookies_ = std::make_shared<CookieContainer>();
    return cookies_;
}

std::shared_ptr<Uri> HttpWebRequest::RequestUri()
{
    if (!requestUri_)
        requestUri_ = std::make_shared<Uri>();
    return requestUri_;
}

std::shared_ptr<HttpTransport> HttpWebRequest::http()
{
    if (!http_) {
        http_ = http::createTransport();
        connect(http_.get(), &HttpTransport::OnResponseFinished, this, &HttpWebRequest::onResponseFinished);
        connect(http_.get(), &HttpTransport::OnError, this, &HttpWebRequest::onError);
    }
    return http_;
}

void HttpWebRequest::SendRequest(bool asynch)
{
    // A failure of any step ends the send: it is raised as the error event,
    // not to the caller, who reads the outcome from the transport.
    const auto self = shared_from_this();
    try {
        const auto t = http();
        t->setBodyLimit(bodyLimit_);
        t->setTimeLimitMs(std::max<qint64>(timeLeftMs(), 1));
        if (!UserAgent().isEmpty())
            t->setOption(HttpTransport::Option::UserAgentString, UserAgent());
        // The address goes without its user information: credentials answer
        // a challenge (applyAddressBoundState), never go with the address.
        t->open(method_.toUpper(), addressSent(*RequestUri()), asynch);
        t->setOption(HttpTransport::Option::EnableHttpsToHttpRedirects, true);
        t->setOption(HttpTransport::Option::EnablePassportAuthentication, false);
        t->setOption(HttpTransport::Option::EnableRedirects, false);
        t->setOption(HttpTransport::Option::EnableTracing, true);
        t->setOption(HttpTransport::Option::EscapePercentInURL, false);
        t->setOption(HttpTransport::Option::SslErrorIgnoreFlags, QStringLiteral("0x3300"));
        t->setRequestHeader(QStringLiteral("Pragma"), QStringLiteral("No-Cache"));
        const VariantArray names = headers_->keys();
        const VariantArray values = headers_->items();
        for (size_t i = 0; i < names.size(); ++i) {
            const QString name = names[i].toString();
            const QString value = values[i].toString();
            const bool referer = name.compare(QLatin1String("Referer"), Qt::CaseInsensitive) == 0;
            t->setRequestHeader(name, referer ? refererSent(value) : value);
        }
        applyAddressBoundState(*t);
        // Form variables holding a secret guard their send as a password
        // does: a POST's body wherever it goes, a GET's query on the
        // address it was written into.
        sentSecretForm_ = formSecret_ && (IsPost() ? !body_.isEmpty() : redirectCount_ == 0);
        if (sentSecretForm_)
            t->setCarriesSecret(true);
        sentSecret_ = t->carriesSecret();
        exchangeSecret_ = exchangeSecret_ || sentSecret_;
        if (IsPost())
            t->send(body_);
        else
            t->send();
        if (!asynch)
            t->waitForResponse(600);
    } catch (...) {
        raiseError(errors::currentExceptionAsFailure(QStringLiteral("HttpWebRequest.SendRequest")));
    }
}

void HttpWebRequest::raiseError(const Failure& failure)
{
    lastFailure_ = failure;
    emit AsynchResponseError(failure.number(), failure.description());
}

bool HttpWebRequest::atStartingPoint() const
{
    return requestUri_ && sameLogin(startOrigin_, siteOf(*requestUri_));
}

bool HttpWebRequest::sameLogin(const QString& from, const QString& to)
{
    if (from == to)
        return true;
    const QLatin1String plain("http://");
    const QLatin1String secure("https://");
    if (!from.startsWith(plain) || !to.startsWith(secure))
        return false;
    // The same host and port over https, or the schemes' default ports,
    // neither of which names another service.
    const QStringView fromRest = QStringView(from).mid(plain.size());
    const QStringView toRest = QStringView(to).mid(secure.size());
    if (fromRest == toRest)
        return true;
    return from.endsWith(QLatin1String(":80")) && to.endsWith(QLatin1String(":443"))
           && fromRest.chopped(3) == toRest.chopped(4);
}

bool HttpWebRequest::siteAdmits(const QSet<QString>& sites, const QString& site)
{
    if (sites.contains(site))
        return true;
    // A move to https on the same host keeps them.
    if (!site.startsWith(QLatin1String("https://")))
        return false;
    return std::any_of(sites.begin(), sites.end(), [&](const QString& given) { return sameLogin(given, site); });
}

bool HttpWebRequest::mayCarryCredentials() const
{
    if (!requestUri_)
        return false;
    if (!sitesGiven_)
        return atStartingPoint();
    return siteAdmits(credentialSites_, siteOf(*requestUri_));
}

bool HttpWebRequest::credentialsHere(QString& user, QString& password) const
{
    if (!requestUri_)
        return false;
    // The address's own user information belongs to its host and wins there.
    if (!rowSite_.isEmpty() && siteAdmits(QSet<QString>{rowSite_}, siteOf(*requestUri_))) {
        user = rowUser_;
        password = rowPassword_;
        return true;
    }
    if (hasCredentials() && mayCarryCredentials()) {
        user = userName_;
        password = password_;
        return true;
    }
    return false;
}

namespace {

const QString kWithheldOpening = QStringLiteral("The server for the requested url: ");
const QString kWithheldReason = QStringLiteral(
    " requires authentication, and the task does not send its password there: it goes only to the sites of its "
    "start addresses.");
const QString kRefused = QStringLiteral(" refused the user name and password ");
const QString kOfTheAddress = QStringLiteral("written in the address");
const QString kOfTheTask = QStringLiteral("of the task");
const QString kRefusedForm = QStringLiteral(" refused the password the form sent");
const QString kNotAgain = QStringLiteral("; they are not sent again.");
const QString kRedirectOpening = QStringLiteral("The form's answer sends it on to ");
const QString kBodyWithheldReason = QStringLiteral(
    ", another site than the form's: the form holds a password, which goes only to the form's own site, so it "
    "was not sent there.");
const QString kNoCredentials = QStringLiteral(" requires authentication and no credentials were supplied.");

}  // namespace

Failure HttpWebRequest::withheldFailure()
{
    return Failure(kServerNeedsCredentials, QStringLiteral("HttpWebRequest.SendRequest"),
                   kWithheldOpening + maskPasswords(RequestUri()->ToString()->ToString()) + kWithheldReason)
        .withKind(Failure::Kind::CredentialsWithheld);
}

Failure HttpWebRequest::refusedFailure(Refused whose)
{
    const QString text = whose == Refused::Address ? kRefused + kOfTheAddress
                       : whose == Refused::Task  ? kRefused + kOfTheTask
                                                 : kRefusedForm;
    return Failure(kServerNeedsCredentials, QStringLiteral("HttpWebRequest.SendRequest"),
                   kWithheldOpening + maskPasswords(RequestUri()->ToString()->ToString()) + text + kNotAgain)
        .withKind(Failure::Kind::CredentialsRefused);
}

Failure HttpWebRequest::bodyWithheldFailure()
{
    return Failure(kServerNeedsCredentials, QStringLiteral("HttpWebRequest.SendRequest"),
                   kRedirectOpening + maskPasswords(RequestUri()->ToString()->ToString()) + kBodyWithheldReason)
        .withKind(Failure::Kind::CredentialsWithheld);
}

QStringList HttpWebRequest::ownSentences()
{
    return {kWithheldOpening, kWithheldReason, kRefused, kOfTheAddress, kOfTheTask, kRefusedForm, kNotAgain,
            kRedirectOpening, kBodyWithheldReason, kNoCredentials};
}

bool HttpWebRequest::isRefusedDescription(const QString& description)
{
    if (!description.startsWith(kWithheldOpening))
        return false;
    const qsizetype lineEnd = description.indexOf(u'\n');
    const QStringView line = QStringView(description).left(lineEnd < 0 ? description.size() : lineEnd);
    return line.contains(kRefused) && line.contains(kNotAgain);
}

bool HttpWebRequest::isWithheldDescription(const QString& description)
{
    // The reason stands on the description's first line, after the address
    // (which may hold any text but a line break); a report made of the
    // failure opens with that line.
    if (!description.startsWith(kWithheldOpening))
        return false;
    const qsizetype lineEnd = description.indexOf(u'\n');
    const QStringView line = QStringView(description).left(lineEnd < 0 ? description.size() : lineEnd);
    return line.contains(kWithheldReason);
}

void HttpWebRequest::applyAddressBoundState(HttpTransport& t)
{
    const Uri& address = *RequestUri();
    if (redirectCount_ == 0 && credentialRetries_ == 0) {
        startOrigin_ = siteOf(address);
        if (!cookiesDisabled_ && !cookiesShared_)
            Cookies()->PlaceUnplaced(address);
    }
    // The credentials this address may carry (the address's own user
    // information at its site wins), presented only in answer to the
    // server's challenge; an empty pair withdraws what an earlier send of
    // the transport set.
    QString user;
    QString password;
    if (credentialsHere(user, password))
        t.setCredentials(user, password, HttpTransport::CredentialsFor::Server);
    else
        t.setCredentials(QString(), QString(), HttpTransport::CredentialsFor::Server);
    if (!cookiesDisabled_) {
        bool typed = false;
        const QString cookieText = Cookies()->GetRequestHeader(address, &typed);
        if (!cookieText.isEmpty())
            t.setRequestHeader(QStringLiteral("Cookie"), cookieText);
        // A cookie the user typed is a secret: it goes only over a
        // connection whose certificate is checked.
        t.setCarriesSecret(typed);
    }
}

std::shared_ptr<HttpWebResponse> HttpWebRequest::GetResponse()
{
    const auto self = shared_from_this();
    GM_TRY {
        asynch_ = false;
        beginExchange();
        SendRequest(false);
        // Each follow-up is decided on the answer before it and sent at once.
        while (PrepareFollowUp())
            SendRequest(false);
        return response_;
    }
    GM_CATCH("HttpWebRequest.GetResponse")
}

void HttpWebRequest::SendAsynchRequest()
{
    const auto self = shared_from_this();
    GM_TRY {
        asynch_ = true;
        beginExchange();
        SendRequest(true);
    }
    GM_CATCH("HttpWebRequest.SendAsynchRequest")
}

void HttpWebRequest::beginExchange()
{
    // The user information the address itself was given with is that
    // address's site's own, for this exchange.
    rowSite_.clear();
    rowUser_.clear();
    rowPassword_.clear();
    if (requestUri_ && !requestUri_->userInfo().isEmpty()) {
        rowUser_ = requestUri_->userName();
        rowPassword_ = requestUri_->password();
        rowSite_ = siteOf(*requestUri_);
    }
    redirectCount_ = 0;
    credentialRetries_ = 0;
    methodChanged_ = false;
    exchangeSecret_ = false;
    lastFailure_ = Failure();
    response_.reset();
    ++exchange_;
    exchangeStartMs_ = steadyNowMs();
    exchangeLimitMs_ = http::httpSettings().totalTimeoutMs;
}

qint64 HttpWebRequest::timeLeftMs() const { return exchangeLimitMs_ - (steadyNowMs() - exchangeStartMs_); }

bool HttpWebRequest::ranOutOfTime(qint32 number) const
{
    return number == http::transport_error::kTimeout && (redirectCount_ > 0 || credentialRetries_ > 0);
}

Failure HttpWebRequest::timeLimitFailure() const
{
    const qint32 number = http::transport_error::kTimeout;
    return Failure(number, QStringLiteral("HttpWebRequest.SendRequest"),
                   http::transportFailure(number).description()
                       + QStringLiteral(": the request's time limit of %1 s covers all its sends, and it ran out "
                                        "after %2 follow-ups")
                             .arg(QLocale::c().toString(double(exchangeLimitMs_) / 1000.0, 'g',
                                                        QLocale::FloatingPointShortest))
                             .arg(redirectCount_ + credentialRetries_));
}

bool HttpWebRequest::PrepareFollowUp()
{
    GM_TRY {
        const auto t = http();
        // Only the first answer is answered with credentials. curl has already
        // answered a challenge it understood; this runs when that failed.
        qint32 status = 0;
        try {
            status = t->status();
        } catch (const Failure& f) {
            if (ranOutOfTime(f.number()))
                throw timeLimitFailure();
            throw;
        }
        // A follow-up is sent only while the exchange has time left.
        const auto followUp = [this] {
            if (timeLeftMs() <= 0)
                throw timeLimitFailure();
            return true;
        };
        // A password the send carried (in the form's variables, in its
        // address, or presented after a challenge) refused with 401 or 403:
        // said, never sent again.
        if ((status == 401 || status == 403) && sentSecretForm_)
            throw refusedFailure(Refused::Form);
        // Whose credentials this address carried: its own user information
        // wins at its site.
        const Refused whose = !rowSite_.isEmpty() && siteAdmits(QSet<QString>{rowSite_}, siteOf(*RequestUri()))
                                  ? Refused::Address
                                  : Refused::Task;
        if (status == 403 && t->serverRefusedCredentials())
            throw refusedFailure(whose);
        // A challenge where the credentials are withheld is answered by
        // saying so, on whichever hop it comes: the server's reason phrase
        // alone would hide why.
        QString user;
        QString password;
        const bool anyCredentials = hasCredentials() || !rowSite_.isEmpty();
        const bool here = credentialsHere(user, password);
        if (status == 401 && anyCredentials && !here)
            throw withheldFailure();
        if ((status == 401 || status == 407) && credentialRetries_ < 3 && redirectCount_ == 0 && !response_) {
            if (status == 401) {
                // With no password to send, the challenge is the server's
                // last word on the address, as a 404 is: asking again gets
                // it again, so it is said once, as any withheld password is.
                if (!anyCredentials) {
                    throw Failure(kServerNeedsCredentials, QStringLiteral("HttpWebRequest.SendRequest"),
                                  kWithheldOpening + maskPasswords(RequestUri()->ToString()->ToString())
                                      + kNoCredentials)
                        .withKind(Failure::Kind::CredentialsWithheld);
                }
                // Credentials the server was given and refused are said, not
                // sent again: a site may lock the account after a few.
                if (t->serverRefusedCredentials())
                    throw refusedFailure(whose);
                t->setCredentials(user, password, HttpTransport::CredentialsFor::Server);
            } else {
                // A site's credentials are never a proxy's: a proxy that
                // wants some has them from the proxy setting.
                throw Failure(kProxyNeedsCredentials, QStringLiteral("HttpWebRequest.SendRequest"),
                              QStringLiteral("The proxy server requires authentication and no credentials "
                                             "were supplied."));
            }
            ++credentialRetries_;
            return followUp();
        }

        if (!response_)
            response_ = std::make_shared<HttpWebResponse>();
        response_->Load(t->allResponseHeaders(), t.get(), *this);
        const auto& response = response_;
        // What a server sets in answer to any hop of an exchange that
        // carried a secret is a secret: a login's session is often set on a
        // hop after the POST (turned into a GET by a 302) that carried it.
        exchangeSecret_ = exchangeSecret_ || t->presentedCredentials();
        if (exchangeSecret_)
            response->Cookies()->BindServerCookies(siteOf(*RequestUri()));

        // Redirects are followed until the method changes; a redirect without
        // a place to go is the answer.
        if (!methodChanged_ && redirectCount_ < maxRedirects_ && response->StatusType() == HttpStatusType::Redirect
            && allowAutoRedirect_) {
            const auto headers = response->Headers();
            const QString location = headers->exists(QStringLiteral("Location"))
                ? std::dynamic_pointer_cast<HttpHeader>(headers->value(QStringLiteral("Location")).toObject())->Value()
                : QString();
            if (!location.isEmpty()) {
                if (!cookiesDisabled_)
                    Cookies()->MergeFrom(*response->Cookies());
                UpdateRequestUriFromRedirect(*response);
                // 301, 302 and 303 send a POST on as a GET without its body,
                // as browsers do; a body that goes on (307, 308) goes only
                // within its site when it holds a secret.
                if (IsPost() && (status == 301 || status == 302 || status == 303))
                    dropBody();
                else if (IsPost() && formSecret_ && !sameLogin(startOrigin_, siteOf(*RequestUri())))
                    throw bodyWithheldFailure();
                ++redirectCount_;
                return followUp();
            }
        }

        // A redirected POST that ends in an error is sent once more as GET.
        if (method_ == QLatin1String("POST")
            && (response->StatusType() == HttpStatusType::ClientError
                || response->StatusType() == HttpStatusType::ServerError)
            && redirectCount_ > 0 && redirectCount_ < maxRedirects_) {
            if (!cookiesDisabled_)
                Cookies()->MergeFrom(*response->Cookies());
            dropBody();
            methodChanged_ = true;
            ++redirectCount_;
            return followUp();
        }
        return false;
    }
    GM_CATCH("HttpWebRequest.HandleResponse")
}

void HttpWebRequest::dropBody()
{
    method_ = QStringLiteral("GET");
    // A GET has no body: its length and type would make the server wait
    // for bytes that never come.
    for (const char* name : {"Content-Type", "Content-Length"}) {
        if (headers_->exists(QString::fromLatin1(name)))
            headers_->remove(QString::fromLatin1(name));
    }
    body_.clear();
}

void HttpWebRequest::UpdateRequestUriFromRedirect(HttpWebResponse& response)
{
    GM_TRY {
        const auto headers = response.Headers();
        QString location;
        if (headers->exists(QStringLiteral("Location"))) {
            if (auto h = std::dynamic_pointer_cast<HttpHeader>(headers->value(QStringLiteral("Location")).toObject()))
                location = h->Value();
        }
        const auto uri = RequestUri();
        if (!uri->ToString()->ToString().isEmpty()) {
            const auto base = uri->cloneUri();
            uri->Parse(location, base.get());
        } else {
            uri->Parse(location);
        }
    }
    GM_CATCH("HttpWebRequest.UpdateRequestUriFromRedirect(response)", QStringLiteral("{HttpWebResponse}"))
}

void HttpWebRequest::onResponseFinished()
{
    if (!asynch_)
        return;
    const auto self = shared_from_this();
    bool followUp = false;
    try {
        followUp = PrepareFollowUp();
    } catch (...) {
        raiseError(errors::currentExceptionAsFailure(QStringLiteral("HttpWebRequest.HandleResponse")));
        return;
    }
    if (followUp) {
        // The next hop starts from the event loop, as the first send did:
        // nothing waits here, and whoever drops the request meanwhile (a
        // stop, a time limit) ends the exchange.
        const std::weak_ptr<HttpWebRequest> weak = self;
        const quint64 exchange = exchange_;
        QMetaObject::invokeMethod(
            this,
            [weak, exchange] {
                const auto request = weak.lock();
                if (request && request->asynch_ && request->exchange_ == exchange)
                    request->SendRequest(true);
            },
            Qt::QueuedConnection);
        return;
    }
    if (response_)
        emit AsynchResponseComplete(response_);
    else
        raiseError(Failure(kNoResponse, QStringLiteral("HttpWebRequest"), QStringLiteral("No response received.")));
}

void HttpWebRequest::onError(qint32 ErrorNumber, const QString& ErrorDescription)
{
    if (!asynch_)
        return;
    const auto self = shared_from_this();
    if (ranOutOfTime(ErrorNumber)) {
        raiseError(timeLimitFailure());
        return;
    }
    // The transport's own failure, whose kind says what it means.
    Failure failure(ErrorNumber, QStringLiteral("WinHttp.WinHttpRequest"), ErrorDescription);
    try {
        if (http_)
            http_->status();
    } catch (const Failure& f) {
        if (f.number() == ErrorNumber)
            failure.setKind(f.kind());
    }
    raiseError(failure);
}
