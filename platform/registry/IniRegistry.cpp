#include "platform/registry/IniRegistry.h"

#include <QDir>
#include <QSettings>

#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"

// File layout: one INI group per key, named "<root>\<key path>"; inside it
// one entry per value, "sz:<text>" or "dword:<8 hex digits>", and the marker
// entry a created key carries. Group and value names pass through escape():
// QSettings treats '/' as a group separator, so '/' and '%' are
// percent-encoded; the empty value name and the marker use texts no escaped
// name can take (a lone '%' is never followed by two hex digits there).

const char* const IniRegistry::kWriteFailedSource = "C_Registry";

namespace {

const QString kMarker = QStringLiteral("%key");
const QString kDefaultValueName = QStringLiteral("%default");
const QString kSzPrefix = QStringLiteral("sz:");
const QString kDwordPrefix = QStringLiteral("dword:");

QString escape(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else
            out += c;
    }
    return out;
}

QString valueKey(const QString& name)
{
    return name.isEmpty() ? kDefaultValueName : escape(name);
}

QString groupOf(RegistryRoot root, const QString& key)
{
    return escape(IniRegistry::rootName(root) + u'\\' + key);
}

[[noreturn]] void raiseWriteFailed(const QString& name, RegistryRoot root, const QString& key,
                                   const QString& file)
{
    throw Failure(IniRegistry::kWriteFailed, QString::fromLatin1(IniRegistry::kWriteFailedSource),
                  QStringLiteral("Could not write the value %1 of the registry key %2\\%3 to %4.")
                      .arg(name, IniRegistry::rootName(root), key, QDir::toNativeSeparators(file)));
}

void syncOrRaise(QSettings& s, const QString& name, RegistryRoot root, const QString& key)
{
    s.sync();
    if (s.status() != QSettings::NoError)
        raiseWriteFailed(name, root, key, s.fileName());
    // Each sync writes a new file: the rules connection string in it keeps
    // its password from other users.
    paths::restrictToOwner(s.fileName());
}

}  // namespace

IniRegistry::IniRegistry() = default;

IniRegistry::IniRegistry(const QString& filePath) : file_(filePath) {}

QString IniRegistry::filePath() const
{
    if (!file_.isEmpty())
        return file_;
    return paths::configDir() + QStringLiteral("/Tallowind.ini");
}

QString IniRegistry::rootName(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::ClassesRoot: return QStringLiteral("HKEY_CLASSES_ROOT");
    case RegistryRoot::CurrentUser: return QStringLiteral("HKEY_CURRENT_USER");
    case RegistryRoot::LocalMachine: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegistryRoot::Users: return QStringLiteral("HKEY_USERS");
    }
    return {};
}

bool IniRegistry::keyExists(RegistryRoot root, const QString& key) const
{
    if (rootName(root).isEmpty())
        return false;
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(groupOf(root, key));
    return !s.childKeys().isEmpty();
}

void IniRegistry::createKey(RegistryRoot root, const QString& key)
{
    if (rootName(root).isEmpty())
        return;
    QSettings s(filePath(), QSettings::IniFormat);
    // The key and each key above it, as creating a registry key does.
    QString path = key;
    bool changed = false;
    while (true) {
        const QString group = groupOf(root, path);
        s.beginGroup(group);
        if (s.childKeys().isEmpty()) {
            s.setValue(kMarker, QString());
            changed = true;
        }
        s.endGroup();
        const qsizetype cut = path.lastIndexOf(u'\\');
        if (cut <= 0)
            break;
        path.truncate(cut);
    }
    if (changed)
        syncOrRaise(s, QString(), root, key);
}

void IniRegistry::deleteKey(RegistryRoot root, const QString& key)
{
    if (rootName(root).isEmpty())
        return;
    QSettings s(filePath(), QSettings::IniFormat);
    const QString group = groupOf(root, key);
    const QString subkeyPrefix = group + QStringLiteral("\\");
    bool exists = false;
    for (const QString& g : s.childGroups()) {
        if (g.startsWith(subkeyPrefix))
            return;  // the registry refuses to delete a key with subkeys
        if (g == group)
            exists = true;
    }
    if (!exists)
        return;
    s.remove(group);
    syncOrRaise(s, QString(), root, key);
}

std::optional<RegistryValue> IniRegistry::value(RegistryRoot root, const QString& key,
                                                const QString& name) const
{
    if (rootName(root).isEmpty())
        return std::nullopt;
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(groupOf(root, key));
    const QVariant raw = s.value(valueKey(name));
    if (!raw.isValid())
        return std::nullopt;
    const QString stored = raw.toString();
    if (stored.startsWith(kSzPrefix))
        return RegistryValue::sz(stored.mid(kSzPrefix.size()));
    if (stored.startsWith(kDwordPrefix)) {
        bool ok = false;
        const quint32 bits = stored.mid(kDwordPrefix.size()).toUInt(&ok, 16);
        if (ok)
            return RegistryValue::dword(qint32(bits));
    }
    return std::nullopt;  // a hand-written entry of no known type
}

void IniRegistry::setValue(RegistryRoot root, const QString& key, const QString& name,
                           const RegistryValue& value)
{
    if (rootName(root).isEmpty())
        return;
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(groupOf(root, key));
    if (value.type == RegistryValue::Type::Sz)
        s.setValue(valueKey(name), kSzPrefix + value.text);
    else
        s.setValue(valueKey(name),
                   kDwordPrefix + QStringLiteral("%1").arg(quint32(value.number), 8, 16, QLatin1Char('0')));
    s.endGroup();
    syncOrRaise(s, name, root, key);
}

void IniRegistry::deleteValue(RegistryRoot root, const QString& key, const QString& name)
{
    if (rootName(root).isEmpty())
        return;
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(groupOf(root, key));
    const QString k = valueKey(name);
    if (!s.contains(k))
        return;
    const bool lastEntry = s.childKeys().size() == 1;
    s.remove(k);
    // The key outlives its last value, as a registry key does.
    if (lastEntry)
        s.setValue(kMarker, QString());
    s.endGroup();
    syncOrRaise(s, name, root, key);
}
