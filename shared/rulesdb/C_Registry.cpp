/*
 * Gives access to registry values by handle or by key path on top of IniRegistry. A handle is a
 * number in a process-wide table that maps it to a root and a key path: OpenKey adds the entry,
 * SetValueEx and QueryValueEx resolve it, CloseKey removes it. SetKeyValue, QueryValue and
 * DeleteValue open a handle just for the call, which also makes a missing key raise, while
 * CreateNewKey and DeleteKey go straight to IniRegistry. The table has no lock.
 */
#include "shared/rulesdb/C_Registry.h"

#include <map>
#include <utility>

#include "errors/ExceptionHandler.h"
#include "platform/registry/IniRegistry.h"

namespace {

// Holds only the path of the key, no open resource: each read or write looks the key up again by
// root and path.
struct OpenKeyEntry {
    RegistryRoot root;
    QString key;
};

// Open key handles: handle -> key. Handles count up from 1 and are never
// reused within a process, so a stale handle cannot reach another key.
std::map<qint32, OpenKeyEntry>& openKeys()
{
    // Built on first use, so the table exists even when a static initializer elsewhere opens a
    // key.
    static std::map<qint32, OpenKeyEntry> keys;
    return keys;
}
// Starts at 1 because OpenKey returns 0 for failure.
qint32 g_nextHandle = 1;

// Guards the casts to RegistryRoot, which keep the number as it is; the values of RegRootKeys and
// RegistryRoot must therefore agree.
bool isRootKey(qint32 root)
{
    return root == C_Registry::HKEY_CLASSES_ROOT || root == C_Registry::HKEY_CURRENT_USER
           || root == C_Registry::HKEY_LOCAL_MACHINE || root == C_Registry::HKEY_USERS;
}

// Opens the key or raises the key-access error; the handle closes on scope exit.
class KeyScope {
public:
    KeyScope(qint32 root, const QString& key) : handle_(C_Registry::OpenKey(root, key))
    {
        // A throw from the constructor skips the destructor; nothing leaks, since handle 0 has no
        // table entry.
        if (handle_ == 0)
            throw C_Registry::keyAccessError(key);
    }
    ~KeyScope() { C_Registry::CloseKey(handle_); }
    // A copy would close the shared handle while the other object still uses it.
    KeyScope(const KeyScope&) = delete;
    KeyScope& operator=(const KeyScope&) = delete;
    qint32 handle() const { return handle_; }

private:
    qint32 handle_;
};

// Writes one value through an open key; raises when the INI file refuses it.
void writeValue(qint32 hKey, const QString& name, qint32 type, const Variant& value)
{
    // SetValueEx has checked the handle already and reports a bad one by code; here a bad handle
    // raises.
    const auto it = openKeys().find(hKey);
    if (it == openKeys().end())
        throw Failure(C_Registry::kKeyAccessError, QStringLiteral("C_Registry"),
                      QStringLiteral("The registry key handle %1 is not open.").arg(hKey));
    IniRegistry reg;
    // The requested type decides the conversion of value; a type other than these two falls
    // through without writing.
    if (type == C_Registry::REG_SZ)
        reg.setValue(it->second.root, it->second.key, name, RegistryValue::sz(value.toString()));
    else if (type == C_Registry::REG_DWORD)
        reg.setValue(it->second.root, it->second.key, name, RegistryValue::dword(value.toInt32()));
}

}  // namespace

// Only builds the error; the caller throws it.
Failure C_Registry::keyAccessError(const QString& sKeyName)
{
    return Failure(
        kKeyAccessError, QStringLiteral("C_Registry"),
        QStringLiteral("Error accessing the registry key HKEY_LCCAL_MACHINE\\") + sKeyName
            + QStringLiteral(".  ")
            + QStringLiteral("The problem is probably because your the user account that you are logged in as does not have sufficient permissions ")
            + QStringLiteral("to the key.  Use regedit or regedt32 to give your account permissions to the aforementioned key.  You will most certainly ")
            + QStringLiteral("not be able to set permissions with your current account.  You should log in with the Administrator account or the account ")
            + QStringLiteral("that you originally installed the program with.  In to set permissions in regedit, navigate to the aforementioned key, right click ")
            + QStringLiteral("on it, and select permissions.  Give the your user account, or Everyone if you prefer, full control.  Then, run the program again."));
}

qint32 C_Registry::OpenKey(qint32 lPredefinedKey, const QString& sKeyName)
{
    // An unknown root and a missing key give the same 0, so callers cannot tell them apart.
    if (!isRootKey(lPredefinedKey))
        return 0;
    const auto root = static_cast<RegistryRoot>(lPredefinedKey);
    if (!IniRegistry().keyExists(root, sKeyName))
        return 0;
    const qint32 handle = g_nextHandle++;
    openKeys().emplace(handle, OpenKeyEntry{root, sKeyName});
    return handle;
}

// Erasing a handle that is not in the table does nothing, so closing twice or closing 0 is
// harmless.
void C_Registry::CloseKey(qint32 hKey) { openKeys().erase(hKey); }

Variant C_Registry::DeleteKey(qint32 lPredefinedKey, const QString& sKeyName)
{
    // Unlike the value methods, an unknown root is ignored here and the call returns Empty.
    GM_TRY
    {
        if (isRootKey(lPredefinedKey))
            IniRegistry().deleteKey(static_cast<RegistryRoot>(lPredefinedKey), sKeyName);
        return Variant();
    }
    GM_CATCH("C_Registry.DeleteKey(lPredefinedKey,sKeyName)", lPredefinedKey, sKeyName)
}

Variant C_Registry::DeleteValue(qint32 lPredefinedKey, const QString& sKeyName, const QString& sValueName)
{
    // The scope serves as the existence check; the delete itself goes by path, not by handle.
    GM_TRY
    {
        KeyScope key(lPredefinedKey, sKeyName);
        IniRegistry().deleteValue(static_cast<RegistryRoot>(lPredefinedKey), sKeyName, sValueName);
        return Variant();
    }
    GM_CATCH("C_Registry.DeleteValue(lPredefinedKey,sKeyName,sValueName)", lPredefinedKey, sKeyName,
             sValueName)
}

qint32 C_Registry::SetValueEx(qint32 hKey, const QString& sValueName, qint32 lType, const Variant& vValue)
{
    GM_TRY
    {
        if (openKeys().find(hKey) == openKeys().end())
            return kInvalidHandle;
        try {
            writeValue(hKey, sValueName, lType, vValue);
        } catch (const Failure& f) {
            // Only a refused write becomes a result code; other failures go on to the handler
            // below.
            if (f.number() != IniRegistry::kWriteFailed)
                throw;
            return kWriteFault;
        }
        return kSuccess;
    }
    GM_CATCH("C_Registry.SetValueEx(hKey,sValueName,lType,vValue)", hKey, sValueName, lType, vValue)
}

qint32 C_Registry::QueryValueEx(qint32 lhKey, const QString& szValueName, Variant& vValue)
{
    try {
        const auto it = openKeys().find(lhKey);
        if (it == openKeys().end())
            return kInvalidHandle;
        // An empty optional means the value is missing, which is distinct from a stored empty
        // text.
        const std::optional<RegistryValue> v = IniRegistry().value(it->second.root, it->second.key, szValueName);
        if (!v)
            return kValueNotFound;
        switch (v->type) {
        case RegistryValue::Type::Sz:
            vValue = Variant(v->text);
            return kSuccess;
        case RegistryValue::Type::Dword:
            vValue = Variant(v->number);
            return kSuccess;
        }
        return kUnsupportedType;
    } catch (...) {
        // Any exception is reported as a missing value, which keeps the promise not to raise.
        return kValueNotFound;
    }
}

Variant C_Registry::CreateNewKey(qint32 lPredefinedKey, const QString& sNewKeyName)
{
    GM_TRY
    {
        if (isRootKey(lPredefinedKey))
            IniRegistry().createKey(static_cast<RegistryRoot>(lPredefinedKey), sNewKeyName);
        return Variant();
    }
    // As in DeleteKey, an unknown root reaches this point without creating anything or raising.
    GM_CATCH("C_Registry.CreateNewKey(lPredefinedKey,sNewKeyName)", lPredefinedKey, sNewKeyName)
}

void C_Registry::Main() {}

Variant C_Registry::SetKeyValue(qint32 lPredefinedKey, const QString& sKeyName, const QString& sValueName,
                                const Variant& vValueSetting, qint32 lValueType)
{
    GM_TRY
    {
        KeyScope key(lPredefinedKey, sKeyName);
        // A refused write raises here: callers must not believe a value stored
        // that never reached the file.
        writeValue(key.handle(), sValueName, lValueType, vValueSetting);
        return Variant();
    }
    GM_CATCH("C_Registry.SetKeyValue(lPredefinedKey,sKeyName,sValueName,vValueSetting,lValueType)",
             lPredefinedKey, sKeyName, sValueName, vValueSetting, lValueType)
}

Variant C_Registry::QueryValue(qint32 lPredefinedKey, const QString& sKeyName, const QString& sValueName)
{
    // The result code is dropped on purpose of the contract: value starts Empty and stays so
    // unless the read succeeds, while a missing key has already raised in KeyScope.
    GM_TRY
    {
        KeyScope key(lPredefinedKey, sKeyName);
        Variant value;
        QueryValueEx(key.handle(), sValueName, value);
        return value;
    }
    GM_CATCH("C_Registry.QueryValue(lPredefinedKey,sKeyName,sValueName)", lPredefinedKey, sKeyName,
             sValueName)
}
