// A cookie jar keyed by cookie name alone (case-sensitive), in the order
// names were first added. It fills itself from Set-Cookie values, from
// Cookie request-header text and by merging other jars, and writes itself
// as Cookie request-header text ("a=1; b=2; "), which requests send to
// every host: there is no domain, path, expiry or secure matching.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "shared/http/Cookie.h"
#include "shared/text/ICloneable.h"
#include "shared/text/ISerializable.h"

class GM_EXPORT CookieContainer : public IObject, public ICloneable, public ISerializable {
public:
    CookieContainer();
    ~CookieContainer() override;
    QString typeName() const override { return QStringLiteral("CookieContainer"); }

    // Stores the caller's object itself under Name (replacing in place).
    void AddCookie(const QString& Name, std::shared_ptr<Cookie> cookie);
    void Clear();
    std::shared_ptr<Cookie> GetCookie(const QString& Name) const;
    // Reads the "Set-Cookie" entry of a response's header dictionary (name ->
    // HttpHeader), one received line at a time; a header that callers built
    // without line values is read through its Value.
    void LoadFromResponseHeaders(const std::shared_ptr<Dictionary>& Headers);
    QString GetRequestHeader() const;
    // Every ";"-terminated piece of Header; the text after the last ";" is not read.
    void LoadFromRequestHeader(const QString& Header);
    // Copies of PriorityCookies' cookies, then copies of this jar's cookies
    // whose names it lacks.
    void MergeFrom(const CookieContainer& PriorityCookies);
    qint32 Count() const;

    // The jar's dictionary itself (name -> Cookie).
    std::shared_ptr<Dictionary> RawDictionary() const;

    std::shared_ptr<IObject> Clone() const override;
    std::shared_ptr<CookieContainer> cloneJar() const;
    // The text form is the request-header text; the ignore list plays no part.
    QString Serialize(const QString& ignoreList = QString()) override;
    void Deserialize(const QString& xml) override;

private:
    void ParseCookies(const QString& SetCookie);

    mutable std::shared_ptr<Dictionary> jar_;  // name -> Variant(Cookie), exact compare
};
