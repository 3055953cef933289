// The system's registry: keys and typed values kept in the INI file
// "Tallowind.ini" of paths::configDir(), one group per root key and key path
// ("HKEY_LOCAL_MACHINE\SOFTWARE\Quillmoor\Tallowind"). Key paths and value
// names are used exactly as callers spell them (letter case counts). Every
// write is synced and checked before it returns; a write that does not reach
// the file throws. Stateless apart from the file path; one thread.
#pragma once

#include <QString>
#include <optional>

#include "platform/runtime/Export.h"

// The predefined root keys, numbered as the old registry handles.
enum class RegistryRoot : qint32 {
    ClassesRoot = qint32(0x80000000u),
    CurrentUser = qint32(0x80000001u),
    LocalMachine = qint32(0x80000002u),
    Users = qint32(0x80000003u),
};

struct GM_EXPORT RegistryValue {
    enum class Type { Sz, Dword };
    Type type = Type::Sz;
    QString text;        // Sz
    qint32 number = 0;   // Dword

    static RegistryValue sz(const QString& t) { return {Type::Sz, t, 0}; }
    static RegistryValue dword(qint32 n) { return {Type::Dword, {}, n}; }
    bool operator==(const RegistryValue&) const = default;
};

class GM_EXPORT IniRegistry {
public:
    // The number, source and description format of a write that failed:
    // "Could not write the value <name> of the registry key <root>\<key> to <file>."
    // (<name> is empty for key operations).
    static constexpr qint32 kWriteFailed = qint32(0x8013A029u);
    static const char* const kWriteFailedSource;  // "C_Registry"

    // The file <configDir()>/Tallowind.ini, resolved on every call so that a
    // changed GLENMARROW_CONFIG_DIR takes effect.
    IniRegistry();
    // An explicit file (tests).
    explicit IniRegistry(const QString& filePath);

    QString filePath() const;
    // "HKEY_LOCAL_MACHINE" etc.; "" for a number that is no root key.
    static QString rootName(RegistryRoot root);

    // A key exists when its group holds a value or the marker createKey
    // writes. Keys under an unknown root never exist.
    bool keyExists(RegistryRoot root, const QString& key) const;
    // Creates the key and every key above it (as the registry does); an
    // existing key is left alone. Unknown roots: nothing happens.
    void createKey(RegistryRoot root, const QString& key);
    // Deletes the key with its values. A missing key, and a key that still has
    // subkeys, are left alone (the registry refuses those deletes).
    void deleteKey(RegistryRoot root, const QString& key);
    // The value, or nullopt when the key or the value does not exist.
    std::optional<RegistryValue> value(RegistryRoot root, const QString& key, const QString& name) const;
    // Writes the value with its type; its group (and so its key) comes into
    // existence with it. Callers that must not imply keys check keyExists().
    void setValue(RegistryRoot root, const QString& key, const QString& name, const RegistryValue& value);
    // Deletes the value; a missing value is left alone.
    void deleteValue(RegistryRoot root, const QString& key, const QString& name);

private:
    QString file_;  // empty: the default file of configDir()
};
