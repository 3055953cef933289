#include "shared/http/HttpClient.h"

#include "errors/ExceptionHandler.h"
#include "platform/reflect/TypeInfo.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/WebForm.h"
#include "shared/text/BString.h"
#include "shared/text/XmlSerializer.h"
#include "shared/uri/StaticURIVariables.h"
#include "shared/uri/Uri.h"
#include "platform/runtime/KnownSecrets.h"
#include "platform/runtime/MaskPasswords.h"

#include <QScopeGuard>

namespace {

const QString kIgnoreList = QStringLiteral(
    "HttpClient.CurrentUrl;HttpClient.HttpResponse;HttpClient.IsReady;HttpClient.StaticRelativeUrl;HttpClient.Cookies");

// The message of a failure without a description: "Error 0x80004005".
QString errorNumberText(qint32 number)
{
    return QStringLiteral("Error 0x") + QStringLiteral("%1").arg(quint32(number), 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

const TypeInfo& HttpClient::typeInfo() const
{
    // The interface's readable properties in order; the object-valued ones
    // are never written as text and have no entry.
    static const TypeInfo info = TypeInfo::Builder<HttpClient>(QStringLiteral("HttpClient"))
        .text(QStringLiteral("UserAgent"), &HttpClient::UserAgent, &HttpClient::setUserAgent)
        .text(QStringLiteral("UserName"), &HttpClient::UserName, &HttpClient::setUserName)
        .text(QStringLiteral("Password"), &HttpClient::Password, &HttpClient::setPassword)
        .text(QStringLiteral("StaticRefererUrl"), &HttpClient::StaticRefererUrl, &HttpClient::setStaticRefererUrl)
        .text(QStringLiteral("StaticRelativeUrlString"), &HttpClient::StaticRelativeUrlString,
              &HttpClient::setStaticRelativeUrlString)
        .boolean(QStringLiteral("IsReady"), &HttpClient::IsReady)
        .boolean(QStringLiteral("AreCookiesDisabled"), &HttpClient::AreCookiesDisabled,
                 &HttpClient::setAreCookiesDisabled)
        .build();
    return info;
}

bool HttpClient::PostFormBlindly(const QString&, const std::shared_ptr<Dictionary>&) { return false; }

void HttpClient::GetPage(const QString& url, bool Asynch)
{
    GM_TRY {
        asynch_ = Asynch;
        DoWebRequest(url, QStringLiteral("GET"), QString());
    }
    GM_CATCH("HttpClient.GetPage(url,Asynch)", url, Asynch)
}

void HttpClient::SubmitForm(const WebForm& form, bool Asynch)
{
    GM_TRY {
        asynch_ = Asynch;
        const QString action = form.Action();
        const QString method = form.Method();
        const QString variables = form.GetFormVariables();
        // A form's password is a secret like the task's: known to the
        // masker before anything is sent, and guarding its request.
        const QStringList passwords = form.PasswordValues();
        for (const QString& password : passwords)
            KnownSecrets::global().add(password);
        formSecret_ = !passwords.isEmpty();
        const auto reset = qScopeGuard([this] { formSecret_ = false; });
        DoWebRequest(action, method, variables);
    }
    GM_CATCH("HttpClient.SubmitForm(form,Asynch)", QStringLiteral("{WebForm}"), Asynch)
}

void HttpClient::DoWebRequest(const QString& url, const QString& Method, const QString& FormVariables)
{
    const auto self = shared_from_this();
    GM_TRY {
        const bool isPost = Method.toUpper() == QLatin1String("POST");
        UpdateCurrentUrl(url, isPost, FormVariables);
        const auto request = CreateRequest(Method, FormVariables);
        if (m_Request)
            disconnect(m_Request.get(), nullptr, this, nullptr);
        m_Request = request;
        connect(request.get(), &HttpWebRequest::AsynchResponseComplete, this,
                &HttpClient::m_Request_AsynchResponseComplete);
        connect(request.get(), &HttpWebRequest::AsynchResponseError, this,
                &HttpClient::m_Request_AsynchResponseError);
        if (isPost)
            WriteRequestBody(*request, FormVariables);
        request->setFormCarriesSecret(formSecret_ && !FormVariables.isEmpty());
        if (asynch_) {
            ++generation_;
            isReady_ = false;
            request->SendAsynchRequest();
        } else {
            HandleResponse(request->GetResponse());
        }
    }
    GM_CATCH("HttpClient.DoWebRequest(url,Method,FormVariables)", url, Method, FormVariables)
}

void HttpClient::UpdateCurrentUrl(const QString& url, bool IsPost, const QString& FormVariables)
{
    GM_TRY {
        // A new object: the current one may be shared with clones and with an
        // earlier response, and a failed read must leave it as it was.
        auto uri = ReadAddress(url);
        if (!IsPost && !FormVariables.isEmpty())
            uri->setQueryString(FormVariables);
        currentUrl_ = uri;
    }
    GM_CATCH("HttpClient.UpdateCurrentUrl(url,IsPost,FormVariables)", url, IsPost, FormVariables)
}

namespace {

bool isWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The site of a web address, or nothing.
QString webSiteOf(const Uri& uri)
{
    if (!isWebScheme(uri.scheme()) || uri.Host().isEmpty())
        return QString();
    return HttpWebRequest::siteOf(uri);
}

// "localhost:8080/x", "site.test:81", "[::1]:81/x": a host and a port
// without a scheme, which a browser's address box opens as http://. The name
// is localhost, an IPv6 literal or a dotted name that no scheme of the
// tables spells; the port is digits, followed by nothing or by "/", "?", "#".
bool isHostAndPort(const QString& text)
{
    const qsizetype colon = text.startsWith(u'[') ? text.indexOf(QLatin1String("]:")) + 1 : text.indexOf(u':');
    if (colon <= 0)
        return false;
    const QString name = text.left(colon);
    for (const QChar c : name) {
        if (c == u'/' || c == u'?' || c == u'#' || c == u'@' || c.isSpace())
            return false;
    }
    qsizetype end = colon + 1;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    if (end == colon + 1 || (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#'))
        return false;
    if (name.startsWith(u'[') || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const StaticURIVariables& tables = StaticURIVariables::InitTables();
    return name.contains(u'.') && !tables.UsesGenericSyntax(name) && !tables.UsesSemiGenericSyntax(name)
        && tables.DefaultPort(name) == 0;
}

Failure unreadable(const QString& text, const QString& why)
{
    return Failure(HttpClient::kUnreadableAddress, QStringLiteral("HttpClient.ReadAddress"),
                   HttpClient::unreadableText(text, maskPasswords(why)));
}

}  // namespace

QString HttpClient::unreadableText(const QString& text, const QString& why)
{
    return QStringLiteral("The address ") + maskPasswords(text) + QStringLiteral(" cannot be read: ") + why;
}

std::shared_ptr<Uri> HttpClient::read(const QString& text, const Uri* base, bool fallBackToHttp, bool* relative) const
{
    const QString trimmed = text.trimmed();
    auto uri = std::make_shared<Uri>();
    bool resolved = false;
    try {
        try {
            if (fallBackToHttp && isHostAndPort(trimmed))
                uri->Parse(QStringLiteral("http://") + trimmed);
            else
                uri->Parse(trimmed, base);
        } catch (const Failure& f) {
            if (f.number() != Uri::kNoScheme)
                throw;
            if (!fallBackToHttp)
                throw unreadable(trimmed, QStringLiteral("it is relative, and the task has no web address of its own "
                                                         "to resolve it against"));
            uri->Parse(QStringLiteral("http://") + trimmed);
        }
        // Parse read the base only for a text without a scheme of its own;
        // telling which costs a second parse, so only for a caller that asks.
        if (base && relative) {
            Uri probe;
            try {
                probe.Parse(trimmed);
            } catch (const Failure& f) {
                resolved = f.number() == Uri::kNoScheme;
            }
        }
    } catch (const Failure& f) {
        if (f.number() == kUnreadableAddress)
            throw;
        // The reader's own reason, not the report its frames wrote after it.
        QString why = errors::raisedDescription(f);
        while (why.endsWith(u'.'))
            why.chop(1);
        throw unreadable(trimmed, why.isEmpty() ? QStringLiteral("it is no address") : why);
    }
    if (isWebScheme(uri->scheme()) && uri->Host().isEmpty())
        throw unreadable(trimmed, QStringLiteral("it names no host"));
    if (relative)
        *relative = resolved;
    return uri;
}

std::shared_ptr<Uri> HttpClient::ReadAddress(const QString& text) const
{
    return read(text, staticRelativeUrl_.get(), true, nullptr);
}

std::shared_ptr<Uri> HttpClient::ReadAction(const QString& text) const
{
    const auto base = TaskAddress();
    return read(text, base.get(), false, nullptr);
}

std::shared_ptr<Uri> HttpClient::TaskAddress() const
{
    if (staticRelativeUrl_ && !staticBaseInherited_)
        return staticRelativeUrl_;
    if (startAddress_)
        return startAddress_;
    if (staticRelativeUrl_)
        return staticRelativeUrl_;
    return inheritedAddress_;
}

void HttpClient::setOwnSites(const QStringList& addresses, const QStringList& actions)
{
    GM_TRY {
        QStringList sites;
        QSet<QString> seen;
        // A text that resolved against an address the client inherited (the
        // ancestor's static base, or the address the ancestor's task started
        // from) names the ancestor's host: it is read the same way, but is
        // no site of ours. Only the client's own static base and its own
        // first start address make a relative text's host one of ours.
        const auto add = [&](const QString& text, const std::shared_ptr<Uri>& base, bool fallBackToHttp) {
            if (text.trimmed().isEmpty())
                return std::shared_ptr<Uri>();
            std::shared_ptr<Uri> uri;
            bool relative = false;
            try {
                uri = read(text, base.get(), fallBackToHttp, &relative);
            } catch (const Failure&) {
                return std::shared_ptr<Uri>();
            }
            const bool ownBase = base && ((base == staticRelativeUrl_ && !staticBaseInherited_) || base == startAddress_);
            if (relative && !ownBase)
                return std::shared_ptr<Uri>();
            const QString site = webSiteOf(*uri);
            if (site.isEmpty())
                return std::shared_ptr<Uri>();
            if (!seen.contains(site)) {
                seen.insert(site);
                sites << site;
            }
            return uri;
        };
        std::shared_ptr<Uri> first;
        for (const QString& text : addresses) {
            const auto uri = add(text, staticRelativeUrl_, true);
            if (uri && !first)
                first = uri;
        }
        startAddress_ = first;
        // Actions resolve against the task's own address, now known.
        const auto taskAddress = TaskAddress();
        for (const QString& text : actions)
            add(text, taskAddress, false);
        ownSites_ = sites;
        ownSiteSet_ = seen;
    }
    GM_CATCH("HttpClient.setOwnSites(addresses,actions)", addresses.join(u' '), actions.join(u' '))
}

std::shared_ptr<HttpWebRequest> HttpClient::CreateRequest(const QString& Method, const QString& FormVariables)
{
    GM_TRY {
        // The sites are what the client was told, never where it is sent:
        // a client told none places its unplaced cookies nowhere and hands
        // its credentials to no request.
        Cookies()->PlaceUnplaced(ownSites_);
        const QSet<QString>& credentialSites = credentialSites_.isEmpty() ? ownSiteSet_ : credentialSiteSet_;
        auto request = std::make_shared<HttpWebRequest>();
        request->setCredentialSites(credentialSites);
        request->setRequestUri(currentUrl_->cloneUri());
        request->setMethod(Method.toUpper());
        request->setUserAgent(userAgent_);
        request->setRefererUrl(staticRefererUrl_);
        // The request holds the credentials but gives them only to these
        // sites (none: nowhere), so a challenge elsewhere can say so.
        request->setUserName(userName_);
        request->setPassword(password_);
        request->setAreCookiesDisabled(cookiesDisabled_);
        request->setBodyLimit(bodyLimit_);
        // The request works in the client's own jar: what is still unplaced
        // there has no site and goes nowhere.
        if (!cookiesDisabled_)
            request->setCookies(Cookies());
        request->setAllowAutoRedirect(true);
        request->setMaximumAutomaticRedirections(10);
        return request;
    }
    GM_CATCH("HttpClient.CreateRequest(Method,FormVariables)", Method, FormVariables)
}

void HttpClient::WriteRequestBody(HttpWebRequest& request, const QString& FormVariables)
{
    request.setContentType(QStringLiteral("application/x-www-form-urlencoded"));
    request.setContentLength(qint32(FormVariables.size()));
    request.setBody(FormVariables);
}

void HttpClient::HandleResponse(const std::shared_ptr<HttpWebResponse>& response)
{
    GM_TRY {
        httpResponse_ = response;
        currentUrl_ = response ? response->ResponseUri() : nullptr;
        // Disabling cookies stops sending them, not collecting them.
        if (response)
            Cookies()->MergeFrom(*response->Cookies());
    }
    GM_CATCH("HttpClient.HandleResponse(response)", QStringLiteral("{HttpWebResponse}"))
}

void HttpClient::m_Request_AsynchResponseComplete(const std::shared_ptr<HttpWebResponse>& response)
{
    if (!asynch_)
        return;
    const auto self = shared_from_this();
    const quint64 generation = generation_;
    QString message;
    lastFailureKind_ = Failure::Kind::Ordinary;
    try {
        HandleResponse(response);
    } catch (...) {
        // Reported without a dialog and not raised again: the end is still
        // raised, with the failure's description.
        const Failure f = errors::currentExceptionAsFailure(QStringLiteral("HttpClient.m_Request_AsynchResponseComplete"));
        try {
            errors::ExceptionHandler::HandleError(f, false, false,
                                                  QStringLiteral("HttpClient.m_Request_AsynchResponseComplete(response)"),
                                                  errors::argValues(QStringLiteral("{HttpWebResponse}")));
        } catch (...) {
        }
        message = f.description().isEmpty() ? errorNumberText(f.number()) : f.description();
        lastFailureKind_ = f.kind();
    }
    raiseEnd(generation, message);
}

void HttpClient::m_Request_AsynchResponseError(qint32 ErrorNumber, const QString& ErrorDescription)
{
    if (!asynch_)
        return;
    const auto self = shared_from_this();
    // An empty description must not read as success.
    const QString message = ErrorDescription.isEmpty() ? errorNumberText(ErrorNumber) : ErrorDescription;
    lastFailureKind_ = m_Request ? m_Request->LastFailure().kind() : Failure::Kind::Ordinary;
    raiseEnd(generation_, message);
}

void HttpClient::raiseEnd(quint64 generation, const QString& ErrorMsg)
{
    if (generation != generation_ || endedGeneration_ == generation)
        return;
    endedGeneration_ = generation;
    const auto self = shared_from_this();
    // IsReady after the receivers, also when one throws, unless a receiver
    // started a newer asynchronous request meanwhile.
    struct ReadyGuard {
        HttpClient* client;
        quint64 generation;
        ~ReadyGuard()
        {
            if (client->generation_ == generation)
                client->isReady_ = true;
        }
    } guard{this, generation};
    emit AsynchRequestComplete(ErrorMsg);
}

QString HttpClient::StaticRelativeUrlString() const
{
    if (!staticRelativeUrl_)
        return QString();
    return staticRelativeUrl_->ToExternalForm()->ToString();
}

void HttpClient::setStaticRelativeUrlString(const QString& value)
{
    GM_TRY {
        // The ancestor's object is the ancestor's: a base of our own is a new one.
        if (!staticRelativeUrl_ || staticBaseInherited_)
            staticRelativeUrl_ = std::make_shared<Uri>();
        staticBaseInherited_ = false;
        staticRelativeUrl_->Parse(value);
    }
    GM_CATCH("HttpClient.StaticRelativeUrlString(value)", value)
}

std::shared_ptr<CookieContainer> HttpClient::Cookies()
{
    if (!cookies_)
        cookies_ = std::make_shared<CookieContainer>();
    return cookies_;
}

Variant HttpClient::InheritFrom(HttpClient& AncestralClient)
{
    GM_TRY {
        // The ancestor's cookies keep to the ancestor's hosts; unplaced ones
        // of an ancestor that never had a site belong nowhere and stay.
        const auto theirs = AncestralClient.Cookies()->cloneJar();
        theirs->PlaceUnplaced(AncestralClient.ownSites_);
        theirs->DropUnplaced();
        Cookies()->MergeFrom(*theirs);
        if (userAgent_.isEmpty())
            userAgent_ = AncestralClient.userAgent_;
        // Credentials come only with the sites they were given for, and
        // only to a client that has none of its own (a password alone is
        // credentials).
        const QStringList theirSites = AncestralClient.CredentialSites();
        if (userName_.isEmpty() && password_.isEmpty() && !theirSites.isEmpty()) {
            userName_ = AncestralClient.userName_;
            password_ = AncestralClient.password_;
            credentialSites_ = theirSites;
            credentialSiteSet_ = QSet<QString>(theirSites.begin(), theirSites.end());
        }
        if (!httpResponse_)
            httpResponse_ = AncestralClient.httpResponse_;
        if (!currentUrl_)
            currentUrl_ = AncestralClient.currentUrl_;
        // Relative addresses still resolve against the ancestor's base, but
        // its host stays the ancestor's site (setOwnSites, TaskAddress).
        if (!staticRelativeUrl_ && AncestralClient.staticRelativeUrl_) {
            staticRelativeUrl_ = AncestralClient.staticRelativeUrl_;
            staticBaseInherited_ = true;
        }
        // A task's relative actions resolve against its own address, else
        // the address the ancestor's task started from.
        if (!inheritedAddress_)
            inheritedAddress_ = AncestralClient.TaskAddress();
        if (staticRefererUrl_.isEmpty())
            staticRefererUrl_ = AncestralClient.staticRefererUrl_;
        return Variant();
    }
    GM_CATCH("HttpClient.InheritFrom(AncestralClient)", QStringLiteral("{HttpClient}"))
}

std::shared_ptr<HttpClient> HttpClient::cloneClient() const
{
    GM_TRY {
        auto copy = std::make_shared<HttpClient>();
        copy->Cookies()->MergeFrom(*const_cast<HttpClient*>(this)->Cookies());
        copy->currentUrl_ = currentUrl_;
        copy->httpResponse_ = httpResponse_;
        copy->staticRefererUrl_ = staticRefererUrl_;
        copy->staticRelativeUrl_ = staticRelativeUrl_;
        copy->userAgent_ = userAgent_;
        copy->userName_ = userName_;
        copy->password_ = password_;
        copy->cookiesDisabled_ = cookiesDisabled_;
        copy->bodyLimit_ = bodyLimit_;
        copy->ownSites_ = ownSites_;
        copy->ownSiteSet_ = ownSiteSet_;
        copy->staticBaseInherited_ = staticBaseInherited_;
        copy->startAddress_ = startAddress_;
        copy->inheritedAddress_ = inheritedAddress_;
        copy->credentialSites_ = credentialSites_;
        copy->credentialSiteSet_ = credentialSiteSet_;
        return copy;
    }
    GM_CATCH("HttpClient.ICloneable_Clone")
}

std::shared_ptr<IObject> HttpClient::Clone() const { return cloneClient(); }

QString HttpClient::Serialize(const QString&)
{
    GM_TRY {
        XmlSerializer serializer;
        serializer.setIgnoreList(kIgnoreList);
        const QString settings = serializer.Serialize(*this);
        return QStringLiteral("[!CLI!]") + settings + QStringLiteral("[iCLIi][!CKE!]") + Cookies()->Serialize()
            + QStringLiteral("[iCKEi]");
    }
    GM_CATCH("HttpClient.ISerializable_Serialize")
}

void HttpClient::Deserialize(const QString& xml)
{
    GM_TRY {
        const auto text = BString::create(xml);
        const QString settings = text->ValueBetweenTokens(QStringLiteral("[!CLI!]"), QStringLiteral("[iCLIi]"))->ToString();
        const QString cookies = text->ValueBetweenTokens(QStringLiteral("[!CKE!]"), QStringLiteral("[iCKEi]"))->ToString();
        if (!settings.isEmpty()) {
            XmlSerializer serializer;
            serializer.Deserialize(*this, settings);
        }
        const auto jar = Cookies();
        if (!cookies.isEmpty())
            jar->Deserialize(cookies);
    }
    GM_CATCH("HttpClient.ISerializable_Deserialize(xml)", xml)
}
