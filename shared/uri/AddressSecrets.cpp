#include "shared/uri/AddressSecrets.h"

#include <memory>

#include "platform/runtime/Failure.h"
#include "platform/runtime/KnownSecrets.h"
#include "shared/uri/Uri.h"

namespace {

// The address as the reader reads it, where it has a host and a password.
std::shared_ptr<Uri> withPassword(const QString& address)
{
    auto uri = std::make_shared<Uri>();
    try {
        uri->Parse(address);
    } catch (const Failure&) {
        return nullptr;
    }
    if (uri->Host().isEmpty() || !uri->userInfo().contains(u':'))
        return nullptr;
    return uri;
}

}  // namespace

namespace AddressSecrets {

void registerPassword(const QString& address) { registerPassword(address, KnownSecrets::global()); }

void registerPassword(const QString& address, KnownSecrets& secrets)
{
    if (const auto uri = withPassword(address))
        secrets.add(uri->password());
}

QString withoutPassword(const QString& address)
{
    const auto uri = withPassword(address);
    if (!uri)
        return address;
    // The user name stays as the reader escaped it.
    uri->setUserInfo(uri->userInfo().left(uri->userInfo().indexOf(u':')));
    return uri->ToString()->ToString();
}

}  // namespace AddressSecrets
