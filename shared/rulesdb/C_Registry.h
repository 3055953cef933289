// The library's registry accessor: string and 32-bit values under a root key
// of the system registry (the INI registry of platform/registry), with the
// old interface and its errors. A key that does not exist is never implied:
// reading, writing or deleting a value under it raises the key-access error,
// and only CreateNewKey makes keys. Stateless apart from the table of open
// key handles that OpenKey hands out; one thread.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

class GM_EXPORT C_Registry {
public:
    // The predefined root keys (RegRootKeys).
    enum RegRootKeys : qint32 {
        HKEY_CLASSES_ROOT = qint32(0x80000000u),
        HKEY_CURRENT_USER = qint32(0x80000001u),
        HKEY_LOCAL_MACHINE = qint32(0x80000002u),
        HKEY_USERS = qint32(0x80000003u),
    };
    // The value types (RegDataTypes); only REG_SZ and REG_DWORD are stored.
    enum RegDataTypes : qint32 {
        REG_NONE = 0,
        REG_SZ = 1,
        REG_EXPAND_SZ = 2,
        REG_BINARY = 3,
        REG_DWORD = 4,
        REG_MULTI_SZ = 7,
    };

    // Number of the key-access error, and of a write the INI file refused.
    static constexpr qint32 kKeyAccessError = qint32(0x8013A029u);
    // Result codes of SetValueEx / QueryValueEx.
    static constexpr qint32 kSuccess = 0;
    static constexpr qint32 kValueNotFound = 2;     // ERROR_FILE_NOT_FOUND
    static constexpr qint32 kInvalidHandle = 6;     // ERROR_INVALID_HANDLE
    static constexpr qint32 kWriteFault = 29;       // ERROR_WRITE_FAULT
    static constexpr qint32 kUnsupportedType = -1;

    Variant DeleteKey(qint32 lPredefinedKey, const QString& sKeyName);
    Variant DeleteValue(qint32 lPredefinedKey, const QString& sKeyName, const QString& sValueName);
    // Writes through an open key; REG_SZ and REG_DWORD only (other types write
    // nothing and succeed). Returns kSuccess, kInvalidHandle or kWriteFault.
    qint32 SetValueEx(qint32 hKey, const QString& sValueName, qint32 lType, const Variant& vValue);
    // Reads through an open key into vValue. A missing value or a bad handle
    // returns non-zero and leaves vValue as it was. Never raises.
    qint32 QueryValueEx(qint32 lhKey, const QString& szValueName, Variant& vValue);
    Variant CreateNewKey(qint32 lPredefinedKey, const QString& sNewKeyName);
    void Main();
    Variant SetKeyValue(qint32 lPredefinedKey, const QString& sKeyName, const QString& sValueName,
                        const Variant& vValueSetting, qint32 lValueType);
    // The value (text or 32-bit integer), or Empty when the value is missing.
    Variant QueryValue(qint32 lPredefinedKey, const QString& sKeyName, const QString& sValueName);

    // Opening keys for SetValueEx / QueryValueEx: a handle, or 0 when the key
    // does not exist. Every handle must be closed again.
    static qint32 OpenKey(qint32 lPredefinedKey, const QString& sKeyName);
    static void CloseKey(qint32 hKey);

    // The key-access error for sKeyName (source "C_Registry"). Its text names
    // "HKEY_LCCAL_MACHINE" whatever the root key.
    static Failure keyAccessError(const QString& sKeyName);
};
