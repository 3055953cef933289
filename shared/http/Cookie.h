// One cookie as a server set it. Expires, Domain, path and Secure are kept
// and copied; nothing decides anything by them (the jar sends every cookie
// to every host).
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "shared/text/ICloneable.h"

class GM_EXPORT Cookie : public IObject, public ICloneable {
public:
    Cookie();
    ~Cookie() override;
    QString typeName() const override { return QStringLiteral("Cookie"); }

    bool Secure() const { return secure_; }
    void setSecure(bool value) { secure_ = value; }
    const QString& path() const { return path_; }
    void setPath(const QString& value) { path_ = value; }
    const QString& Domain() const { return domain_; }
    void setDomain(const QString& value) { domain_ = value; }
    const QString& Expires() const { return expires_; }
    void setExpires(const QString& value) { expires_ = value; }
    const QString& Name() const { return name_; }
    void setName(const QString& value) { name_ = value; }
    const QString& Value() const { return value_; }
    void setValue(const QString& value) { value_ = value; }

    // Sets the field a Set-Cookie attribute names (upper-cased, untrimmed):
    // EXPIRES, DOMAIN, PATH; SECURE sets Secure whatever the value; any
    // other name changes nothing.
    void SetAttribute(const QString& AttribName, const QString& AttribVal);

    std::shared_ptr<IObject> Clone() const override;
    std::shared_ptr<Cookie> cloneCookie() const;

private:
    bool secure_ = false;
    QString path_;
    QString domain_;
    QString expires_;
    QString name_;
    QString value_;
};
