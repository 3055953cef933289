/*
 * Gives one test its own folders and clears the data layer's caches around it. The constructor
 * copies the resources, points the environment variable at the copy and drops the cached
 * connection string; the other methods then work on the trace file and the registry directly.
 * Database handles are closed before the temporary folders go.
 */
#include "tests/support/FirstRunFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <stdexcept>

#include "platform/data/SqliteFile.h"
#include "platform/registry/IniRegistry.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {

// Only files are visited, so empty folders are not copied; for a file x/y under from, the folder x
// is made first.
void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + u'/' + QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).absolutePath());
        // QFile::copy does not overwrite, so an existing target also ends in the throw.
        if (!QFile::copy(src, dst))
            throw std::runtime_error("cannot copy " + src.toStdString());
    }
}

}  // namespace

FirstRunFixture::FirstRunFixture()
{
    // The source has to be known before the variable below points at the copy.
    const QString source = root_.resourceRoot();
    copyTree(source + QStringLiteral("/data"), resources_.path() + QStringLiteral("/data"));
    if (QDir(source + QStringLiteral("/Samples")).exists())
        copyTree(source + QStringLiteral("/Samples"), resources_.path() + QStringLiteral("/Samples"));
    // TempDataRoot restores the variable when it ends.
    qputenv("GLENMARROW_RESOURCES", QFile::encodeName(resources_.path()));
    modConnectionString::resetCacheForTests();
}

// The body runs before the members are destroyed, so the database folder still exists while its
// handles are closed.
FirstRunFixture::~FirstRunFixture() { releaseHandles(); }

QStringList FirstRunFixture::traceLines() const
{
    QFile f(dataRoot() + QStringLiteral("/TraceFile.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    // A final line end leaves an empty last piece: two ended lines split into three, and the third
    // is dropped. An empty file gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void FirstRunFixture::clearTrace() const { QFile::remove(dataRoot() + QStringLiteral("/TraceFile.txt")); }

Variant FirstRunFixture::productValue(const QString& name) const
{
    IniRegistry reg;
    const auto v = reg.value(RegistryRoot::LocalMachine, modConnectionString::productKey(), name);
    if (!v)
        return Variant();
    // Every type but Dword is returned as its text.
    if (v->type == RegistryValue::Type::Dword)
        return Variant(v->number);
    return Variant(v->text);
}

void FirstRunFixture::setProductDword(const QString& name, qint32 value) const
{
    IniRegistry reg;
    reg.createKey(RegistryRoot::LocalMachine, modConnectionString::productKey());
    reg.setValue(RegistryRoot::LocalMachine, modConnectionString::productKey(), name, RegistryValue::dword(value));
}

void FirstRunFixture::setStoredCnStr(const QString& cnStr) const
{
    IniRegistry reg;
    reg.createKey(RegistryRoot::LocalMachine, modConnectionString::productKey());
    reg.setValue(RegistryRoot::LocalMachine, modConnectionString::productKey(), modConnectionString::cnStrValueName(),
                 RegistryValue::sz(cnStr));
    // Without this, a string cached earlier could still be in use.
    modConnectionString::resetCacheForTests();
}

void FirstRunFixture::releaseHandles() const
{
    QDirIterator it(databasesDir(), QDir::Files);
    while (it.hasNext())
        db::SqliteFile::closeCachedHandles(it.next());
    modConnectionString::resetCacheForTests();
}
