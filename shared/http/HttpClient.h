// The browsing state through which every page fetch and form submission
// passes: the current URL, the last response, a name-keyed cookie jar, the
// user agent, credentials, a static Referer and a static base address. Each
// request is one new HttpWebRequest; its response's final address becomes
// the current URL and its cookies are merged into the jar. Requests run
// synchronously or asynchronously; an asynchronous one ends with one
// AsynchRequestComplete, raised only while the thread pumps (or inside the
// call when the send fails at once), after which IsReady turns True.
//
// The current URL, last response and static base may be shared with clones
// and inheritors, so the client never changes them in place except through
// StaticRelativeUrlString: a new request resolves into a new Uri.
//
// A client's credentials and the cookies given to it without a place (typed,
// or stored as request-header text) belong to its own sites: the sites of the
// addresses it was given to start from (setOwnSites), set by whoever makes
// the client. An address that resolves against a static base or a task
// address the client inherited names the ancestor's host, not one of the
// client's own sites. Before each request the unplaced cookies are placed on the
// own sites, each copy going to its site's scheme, host and port alone, and
// the credentials go only to those sites, on every hop of the exchange. Each
// request shares the client's jar (it is not copied), so the cookies of an
// answer it follows on are the client's at once. A
// client without sites sends them nowhere: no request ever makes its own
// address a site. Clones keep the sites; an inheritor takes the ancestor's
// credentials and cookies only for the ancestor's sites.
// Held by std::shared_ptr; it keeps itself alive while it raises its event.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/http/HttpTransport.h"
#include "platform/reflect/IReflectable.h"
#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"
#include "shared/http/CookieContainer.h"
#include "shared/text/ICloneable.h"
#include "shared/text/ISerializable.h"

class HttpWebRequest;
class HttpWebResponse;
class Uri;
class WebForm;

class GM_EXPORT HttpClient : public QObject,
                             public IReflectable,
                             public ICloneable,
                             public ISerializable,
                             public std::enable_shared_from_this<HttpClient> {
    Q_OBJECT
public:
    // Raised by ReadAddress (and so by a request) for a text that does not
    // read as an address.
    static constexpr qint32 kUnreadableAddress = qint32(0xAB96CF70u);
    // The sentence of such a refusal: "The address <text> cannot be read:
    // <why>", the text's passwords masked; why is the caller's to mask, as
    // it alone knows which part of it may hold one.
    static QString unreadableText(const QString& text, const QString& why);

    HttpClient();
    ~HttpClient() override;
    QString typeName() const override { return QStringLiteral("HttpClient"); }
    const TypeInfo& typeInfo() const override;

    // Does nothing.
    bool PostFormBlindly(const QString& url, const std::shared_ptr<Dictionary>& FormCtrls);
    void GetPage(const QString& url, bool Asynch = false);
    // A form holding a password (WebForm::PasswordValues) has its values
    // registered with the masker before anything is sent, and its request
    // guards them as a password (HttpWebRequest::setFormCarriesSecret).
    void SubmitForm(const WebForm& form, bool Asynch = false);

    std::shared_ptr<Uri> CurrentUrl() const { return currentUrl_; }
    std::shared_ptr<HttpWebResponse> HttpResponse() const { return httpResponse_; }
    const QString& UserAgent() const { return userAgent_; }
    void setUserAgent(const QString& value) { userAgent_ = value; }
    const QString& UserName() const { return userName_; }
    void setUserName(const QString& value) { userName_ = value; }
    const QString& Password() const { return password_; }
    void setPassword(const QString& value) { password_ = value; }
    const QString& StaticRefererUrl() const { return staticRefererUrl_; }
    void setStaticRefererUrl(const QString& value) { staticRefererUrl_ = value; }
    // Let parses the text, without a base, into the static base address
    // (created on first use), in place; a text it rejects raises.
    QString StaticRelativeUrlString() const;
    void setStaticRelativeUrlString(const QString& value);
    std::shared_ptr<CookieContainer> Cookies();
    bool IsReady() const { return isReady_; }
    // What the failure the last asynchronous end reported means
    // (Failure::kind); Ordinary after a success.
    Failure::Kind LastFailureKind() const { return lastFailureKind_; }
    // The most body bytes an answer may bring (http::kDefaultBodyLimit
    // unless set; 0: no limit); each request of the client gets it
    // (HttpWebRequest::setBodyLimit).
    qint64 BodyLimit() const { return bodyLimit_; }
    void setBodyLimit(qint64 bytes) { bodyLimit_ = bytes; }
    bool AreCookiesDisabled() const { return cookiesDisabled_; }
    void setAreCookiesDisabled(bool value) { cookiesDisabled_ = value; }
    // Fills the settings this client lacks from the ancestor; its cookies win.
    // Credentials are taken only by a client with neither a user name nor a
    // password, and go to the ancestor's credential sites alone; the
    // ancestor's unplaced cookies come placed on the ancestor's own hosts.
    // A client without a static base takes the ancestor's (its relative
    // addresses still resolve against it), but that base is never its own
    // site nor, while it has a start address of its own, its TaskAddress.
    // The ancestor's TaskAddress is kept as the last resort of TaskAddress.
    Variant InheritFrom(HttpClient& AncestralClient);

    // The client's own sites ("scheme://host:port"), in the order first
    // given. setOwnSites reads them from address texts, each read as every
    // request reads its address (ReadAddress), then from form actions, each
    // read as ReadAction reads it once the addresses gave the start
    // address, so the order of a task's rows never matters; texts without
    // a web host add nothing, and neither does a text that resolves against
    // an address the client inherited (the ancestor's static base or its
    // TaskAddress): such a text still goes where it resolves, but the
    // client's secrets do not go with it. They are read once, into a set
    // each request consults at a cost independent of their number. The
    // first web address of the addresses becomes the client's start address
    // (TaskAddress).
    const QStringList& OwnSites() const { return ownSites_; }
    void setOwnSites(const QStringList& addresses, const QStringList& actions = QStringList());
    // The address a text given to this client stands for: with a scheme as
    // given; a host and port without one ("localhost:8080/x",
    // "127.0.0.1:81", "site.test:81/x") as http:// and the text, as a
    // browser's address box opens it; any other text without a scheme
    // resolved against the static base when there is one, else http:// and
    // the text. A new object every call; raises
    // kUnreadableAddress ("The address … cannot be read: …", passwords
    // masked) for a text that does not parse, or a web address without host.
    std::shared_ptr<Uri> ReadAddress(const QString& text) const;
    // The address a form statement's action stands for: with a scheme as
    // given; without one, resolved against TaskAddress. Raises
    // kUnreadableAddress as ReadAddress does, and for a relative action of
    // a client without a TaskAddress (no host is guessed from it).
    std::shared_ptr<Uri> ReadAction(const QString& text) const;
    // What an address relative to the task (a form's action) resolves
    // against: the client's own static base, else the first web address of
    // its own start addresses (setOwnSites), else the static base it
    // inherited, else the ancestor's TaskAddress. Never the current URL.
    // Null when there is none.
    std::shared_ptr<Uri> TaskAddress() const;
    // Where the credentials may go: the sites they were inherited for, else
    // the own sites.
    QStringList CredentialSites() const { return credentialSites_.isEmpty() ? ownSites_ : credentialSites_; }

    // Inside the shared library: the objects themselves.
    void setCurrentUrl(std::shared_ptr<Uri> uri) { currentUrl_ = std::move(uri); }
    void setHttpResponse(std::shared_ptr<HttpWebResponse> response) { httpResponse_ = std::move(response); }
    std::shared_ptr<Uri> StaticRelativeUrl() const { return staticRelativeUrl_; }
    void setStaticRelativeUrl(std::shared_ptr<Uri> uri)
    {
        staticRelativeUrl_ = std::move(uri);
        staticBaseInherited_ = false;
    }
    // Whether the static base came from an ancestor (InheritFrom).
    bool IsStaticBaseInherited() const { return staticBaseInherited_ && staticRelativeUrl_; }

    std::shared_ptr<IObject> Clone() const override;
    std::shared_ptr<HttpClient> cloneClient() const;
    // "[!CLI!]" settings XML "[iCLIi][!CKE!]" cookie header text "[iCKEi]";
    // the argument plays no part (the client's ignore list is fixed).
    QString Serialize(const QString& ignoreList = QString()) override;
    void Deserialize(const QString& xml) override;

signals:
    void AsynchRequestComplete(const QString& ErrorMsg);

private:
    // The one reading of an address text: with its own scheme as given
    // (against base, as Uri.Parse reads it); without, resolved against base,
    // else http:// and the text when fallBackToHttp, else unreadable.
    // *relative tells whether base was used.
    std::shared_ptr<Uri> read(const QString& text, const Uri* base, bool fallBackToHttp, bool* relative) const;
    void DoWebRequest(const QString& url, const QString& Method, const QString& FormVariables);
    void UpdateCurrentUrl(const QString& url, bool IsPost, const QString& FormVariables);
    std::shared_ptr<HttpWebRequest> CreateRequest(const QString& Method, const QString& FormVariables);
    void WriteRequestBody(HttpWebRequest& request, const QString& FormVariables);
    void HandleResponse(const std::shared_ptr<HttpWebResponse>& response);
    void m_Request_AsynchResponseComplete(const std::shared_ptr<HttpWebResponse>& response);
    void m_Request_AsynchResponseError(qint32 ErrorNumber, const QString& ErrorDescription);
    // Raises the end of generation `generation` once, then IsReady.
    void raiseEnd(quint64 generation, const QString& ErrorMsg);

    std::shared_ptr<CookieContainer> cookies_;  // created on first use
    std::shared_ptr<Uri> currentUrl_;
    QString staticRefererUrl_;
    QString userAgent_;
    qint64 bodyLimit_ = http::kDefaultBodyLimit;
    QString password_;
    QString userName_;
    std::shared_ptr<HttpWebResponse> httpResponse_;
    std::shared_ptr<Uri> staticRelativeUrl_;
    bool cookiesDisabled_ = false;
    QStringList ownSites_;
    QSet<QString> ownSiteSet_;           // ownSites_ as a set
    bool staticBaseInherited_ = false;   // staticRelativeUrl_ is the ancestor's
    std::shared_ptr<Uri> startAddress_;  // first web address of setOwnSites; shared, never changed
    std::shared_ptr<Uri> inheritedAddress_;  // the ancestor's TaskAddress; shared, never changed
    QStringList credentialSites_;        // inherited credentials' sites; empty: ownSites_
    QSet<QString> credentialSiteSet_;    // credentialSites_ as a set
    bool asynch_ = false;
    bool formSecret_ = false;  // the form being submitted holds a password
    Failure::Kind lastFailureKind_ = Failure::Kind::Ordinary;
    bool isReady_ = true;
    std::shared_ptr<HttpWebRequest> m_Request;
    // Asynchronous requests by generation: it goes up where IsReady becomes
    // False; an end is raised at most once per generation, and only the
    // newest generation's end sets IsReady.
    quint64 generation_ = 0;
    quint64 endedGeneration_ = 0;
};
