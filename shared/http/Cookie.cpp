#include "shared/http/Cookie.h"

Cookie::Cookie() = default;
Cookie::~Cookie() = default;

void Cookie::SetAttribute(const QString& AttribName, const QString& AttribVal)
{
    const QString name = AttribName.toUpper();
    if (name == QLatin1String("EXPIRES"))
        expires_ = AttribVal;
    else if (name == QLatin1String("DOMAIN"))
        domain_ = AttribVal;
    else if (name == QLatin1String("PATH"))
        path_ = AttribVal;
    else if (name == QLatin1String("MAX-AGE"))
        maxAge_ = AttribVal;
    else if (name == QLatin1String("SECURE"))
        secure_ = true;
}

void Cookie::place(const QString& domain, bool hostOnly, const QString& cookiePath)
{
    domain_ = domain;
    hostOnly_ = hostOnly;
    path_ = cookiePath;
    placed_ = true;
}

std::shared_ptr<Cookie> Cookie::cloneCookie() const { return std::make_shared<Cookie>(*this); }

std::shared_ptr<IObject> Cookie::Clone() const { return cloneCookie(); }
