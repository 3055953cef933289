// One HTTP exchange over an HttpTransport: sends method, address, headers,
// cookies and body; answers 401 and 407 with its credentials; follows
// redirects itself (a 301, 302 or 303 sends a POST on as a GET without its
// body, as browsers do; 307 and 308 keep both); and sends a POST that a
// redirect kept once more as GET when it ends in an error. Cookies a server
// sets in answer to any hop of an exchange one of whose sends carried a
// secret are won by it (CookieContainer::BindServerCookies). Synchronously (GetResponse) or asynchronously
// (SendAsynchRequest, ending in AsynchResponseComplete or
// AsynchResponseError, raised from the transport's events, which arrive
// only while the thread pumps). Follow-up and credential sends go the way
// the first went: a synchronous exchange waits for each in turn; an
// asynchronous one sends each from the event loop and never waits inside
// an event, so its owner's time limit and Stop (dropping the request) act
// between hops. Held by std::shared_ptr; it keeps itself alive while it
// raises its events, as receivers may drop it.
//
// What each send carries depends on its own address: the cookies of the jar
// that match it, and the credentials only when it has the scheme, host and
// port of one of the sites they were given for (CredentialSites; without
// any, the address the exchange started at), or is that host over https on
// its default port where they were given for it over http on its default
// port, or the same host and port over https: a redirect elsewhere drops
// them, as browsers do, and a challenge there, on any hop, fails saying the
// password is not sent there. An empty user name with a password is
// credentials too. User information written in the starting address
// ("user:pw@") is that address's site's own: it wins over the owner's
// credentials there and goes nowhere else. Credentials of either kind are
// presented only in answer to the server's challenge (401), never with the
// address; over https only where the certificate verifies, over plain http
// as the user wrote them. Unplaced cookies belong to the starting host.
// Credentials answer a server's challenge once, and never a proxy's: a
// proxy's credentials are the proxy setting's own.
//
// The settings' total time-out bounds the whole exchange, every hop and
// credential send included: each send gets what is left of it, and an
// exchange that runs out says the limit. A Referer is sent without the
// user information and the fragment of its address.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/http/HttpTransport.h"
#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"
#include "shared/http/CookieContainer.h"

class HttpWebResponse;
class Uri;
namespace http {
class HttpTransport;
}

class GM_EXPORT HttpWebRequest : public QObject, public std::enable_shared_from_this<HttpWebRequest> {
    Q_OBJECT
public:
    static constexpr qint32 kServerNeedsCredentials = qint32(0xAB96CF66u);
    static constexpr qint32 kProxyNeedsCredentials = qint32(0xAB96CF67u);
    static constexpr qint32 kNoResponse = 700;

    HttpWebRequest();
    ~HttpWebRequest() override;

    void SendAsynchRequest();
    std::shared_ptr<HttpWebResponse> GetResponse();

    // The four header properties: an empty value (0 for ContentLength)
    // changes nothing, so a header once set stays.
    qint32 ContentLength() const;
    void setContentLength(qint32 value);
    QString ContentType() const;
    void setContentType(const QString& value);
    QString UserAgent() const;
    void setUserAgent(const QString& value);
    QString RefererUrl() const;
    void setRefererUrl(const QString& value);

    qint16 MaximumAutomaticRedirections() const { return maxRedirects_; }
    void setMaximumAutomaticRedirections(qint16 value) { maxRedirects_ = value; }
    bool AllowAutoRedirect() const { return allowAutoRedirect_; }
    void setAllowAutoRedirect(bool value) { allowAutoRedirect_ = value; }
    std::shared_ptr<CookieContainer> Cookies();
    // A jar set here is its owner's, shared rather than copied: the request
    // places none of its unplaced cookies (they go nowhere), and the cookies
    // of each answer it follows on are in the jar at once.
    void setCookies(std::shared_ptr<CookieContainer> jar)
    {
        cookies_ = std::move(jar);
        cookiesShared_ = cookies_ != nullptr;
    }
    std::shared_ptr<Uri> RequestUri();
    void setRequestUri(std::shared_ptr<Uri> uri) { requestUri_ = std::move(uri); }
    // The transport, created on first use; every send of this request uses it.
    std::shared_ptr<http::HttpTransport> http();
    const QString& Method() const { return method_; }
    void setMethod(const QString& value) { method_ = value; }
    const QString& Body() const { return body_; }
    void setBody(const QString& value) { body_ = value; }
    const QString& UserName() const { return userName_; }
    void setUserName(const QString& value) { userName_ = value; }
    const QString& Password() const { return password_; }
    void setPassword(const QString& value) { password_ = value; }
    bool IsPost() const { return method_.toUpper() == QLatin1String("POST"); }
    // Whether the form's variables (a POST's body, a GET's query) hold a
    // secret (a form's password): such a request goes like a password, only
    // over a connection whose certificate proves its site, only to the site
    // the exchange starts at (a redirect that would carry a body elsewhere
    // fails the exchange), and a 401 or 403 answer to it is the password's
    // refusal, said and not sent again.
    bool FormCarriesSecret() const { return formSecret_; }
    void setFormCarriesSecret(bool value) { formSecret_ = value; }
    // The failure the last AsynchResponseError raised (its kind decides
    // what the caller does next); an ordinary failure numbered 0 before any.
    const Failure& LastFailure() const { return lastFailure_; }
    // The most body bytes an answer may bring (http::kDefaultBodyLimit
    // unless set; 0: no limit); the transport
    // stops a larger body and the send fails (HttpTransport::setBodyLimit).
    qint64 BodyLimit() const { return bodyLimit_; }
    void setBodyLimit(qint64 bytes) { bodyLimit_ = bytes; }
    bool AreCookiesDisabled() const { return cookiesDisabled_; }
    void setAreCookiesDisabled(bool value) { cookiesDisabled_ = value; }
    // The sites ("scheme://host:port", as siteOf gives them) to which the
    // credentials may go. Never set: the exchange's starting address alone;
    // set, even empty: those sites alone (an owner that has credentials but
    // no site for them sets an empty set and its credentials).
    const QSet<QString>& CredentialSites() const { return credentialSites_; }
    void setCredentialSites(const QSet<QString>& sites)
    {
        credentialSites_ = sites;
        sitesGiven_ = true;
    }
    // Whether a failure's description (or a report that opens with it) is
    // that of a challenge where the credentials are withheld: the same
    // request meets the same refusal every time it is sent.
    static bool isWithheldDescription(const QString& description);
    // Whether a failure's description is that of credentials the server
    // refused (the task's, or those written in the address): they are sent
    // once, and sending the request again would send them again.
    static bool isRefusedDescription(const QString& description);
    // The fixed sentences of the failures raised here (the masker leaves
    // them whole).
    static QStringList ownSentences();
    // Scheme, canonical host and effective port: what credentials are given for.
    static QString siteOf(const Uri& uri);
    // Whether a move from site `from` to site `to` (siteOf texts) stays with
    // the same login: the same site, or its move from http to https on the
    // same host and port (or from port 80 to 443), never the reverse.
    static bool sameLogin(const QString& from, const QString& to);
    // The address a send goes to: without its user information, which is
    // presented only in answer to a challenge.
    static QString addressSent(const Uri& address);
    // The Referer sent for an address text: the address as the address
    // reader reads it, without its user information and fragment; a text
    // that reads as no address with a host, without its fragment.
    static QString refererSent(const QString& address);

    // The header table (name -> value), names compared without case, in the
    // order names were first added.
    std::shared_ptr<Dictionary> headerTable() const { return headers_; }

signals:
    void AsynchResponseComplete(std::shared_ptr<HttpWebResponse> response);
    void AsynchResponseError(qint32 ErrorNumber, const QString& ErrorDescription);

private:
    void SendRequest(bool asynch);
    // Sets on t the Cookie header and the credentials this send's address
    // may carry; the exchange's first send fixes its starting point.
    void applyAddressBoundState(http::HttpTransport& t);
    // Whether the current address is the exchange's starting point, or its
    // move to https (sameLogin).
    bool atStartingPoint() const;
    // Whether the current address may be given the credentials.
    bool mayCarryCredentials() const;
    // Whether a site is among sites, or is the https form of one given over
    // http (sameLogin).
    static bool siteAdmits(const QSet<QString>& sites, const QString& site);
    // The credentials the current address may carry: the exchange's own
    // user information at its site, else the owner's where they may go.
    bool credentialsHere(QString& user, QString& password) const;
    // The failure of a challenge where the credentials are withheld.
    Failure withheldFailure();
    // Whose password the server refused.
    enum class Refused { Address, Task, Form };
    Failure refusedFailure(Refused whose);
    // A redirect would carry the form's password to another site.
    Failure bodyWithheldFailure();
    // Raises AsynchResponseError with the failure, kept as LastFailure.
    void raiseError(const Failure& failure);
    // The POST goes on as a GET: no body, nor its type and length.
    void dropBody();
    bool hasCredentials() const { return !userName_.isEmpty() || !password_.isEmpty(); }
    void beginExchange();
    // Reads the answer just received and readies the follow-up it calls for
    // (credentials, a redirect, a POST sent again as GET): true when one is
    // to be sent; false when the answer is the exchange's (response_).
    bool PrepareFollowUp();
    void UpdateRequestUriFromRedirect(HttpWebResponse& response);
    void onResponseFinished();
    void onError(qint32 ErrorNumber, const QString& ErrorDescription);
    // Milliseconds left of the exchange's time limit (at most 0 when none is left).
    qint64 timeLeftMs() const;
    // Whether a transport failure is the exchange running out of its time
    // limit past its first send, which timeLimitFailure then says.
    bool ranOutOfTime(qint32 number) const;
    // The time-out naming the limit the whole exchange had.
    Failure timeLimitFailure() const;
    QString header(const QString& name) const;
    void setHeader(const QString& name, const QString& value);

    QString method_ = QStringLiteral("GET");
    std::shared_ptr<CookieContainer> cookies_;
    bool allowAutoRedirect_ = true;
    qint16 maxRedirects_ = 10;
    std::shared_ptr<Dictionary> headers_;  // text compare
    QString body_;
    std::shared_ptr<Uri> requestUri_;
    QString userName_;
    QString password_;
    bool cookiesDisabled_ = false;
    bool asynch_ = false;      // set by SendAsynchRequest, cleared by GetResponse
    qint32 redirectCount_ = 0;  // follow-up sends of this exchange (redirects and the method change)
    qint32 credentialRetries_ = 0;
    bool methodChanged_ = false;  // a POST was sent again as GET: no redirect is followed after it
    std::shared_ptr<HttpWebResponse> response_;  // made at the first answer past the credential sends
    quint64 exchange_ = 0;  // goes up at each GetResponse or SendAsynchRequest; a queued hop of an older one is dropped
    std::shared_ptr<http::HttpTransport> http_;
    qint64 bodyLimit_ = http::kDefaultBodyLimit;
    QString startOrigin_;  // siteOf the exchange's first send
    qint64 exchangeStartMs_ = 0;  // steady clock at the exchange's start
    qint64 exchangeLimitMs_ = 0;  // the settings' total time-out then
    QSet<QString> credentialSites_;
    // The exchange's starting address's own user information and its site
    // (empty: none); it wins over the owner's credentials there.
    QString rowSite_;
    QString rowUser_;
    QString rowPassword_;
    bool sitesGiven_ = false;     // credentialSites_ was set: it alone decides
    bool cookiesShared_ = false;  // cookies_ is the owner's jar (setCookies)
    bool formSecret_ = false;     // body_ holds a secret
    // What the send in flight carried: its answer's cookies are won by a
    // secret when it carried any; a refusal is the body's when it carried that.
    bool sentSecret_ = false;
    bool sentSecretForm_ = false;
    // Some send of the exchange carried a secret: every later answer's
    // cookies are won by it, whatever that hop carried.
    bool exchangeSecret_ = false;
    Failure lastFailure_;
};
