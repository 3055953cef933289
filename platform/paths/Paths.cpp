#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/runtime/Failure.h"
#include <QStandardPaths>

namespace paths {

namespace {

QString fromEnv(const char* name)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QDir::cleanPath(QString::fromLocal8Bit(v));
}

QString homeRelative(const char* xdgVar, const char* fallback)
{
    QString base = fromEnv(xdgVar);
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
    return base;
}

QString ensured(const QString& dir)
{
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

QString dataRoot()
{
    QString dir = fromEnv("GLENMARROW_HOME");
    if (dir.isEmpty())
        dir = homeRelative("XDG_DATA_HOME", ".local/share") + QStringLiteral("/glenmarrow");
    return ensured(dir);
}

QString resourceRoot()
{
    const QString env = fromEnv("GLENMARROW_RESOURCES");
    if (!env.isEmpty())
        return env;
    const QString installed = QStringLiteral(GM_INSTALL_PREFIX "/share/glenmarrow");
    if (QFileInfo(installed + QStringLiteral("/data")).isDir())
        return installed;
    return QStringLiteral(GM_SOURCE_RESOURCES);
}

std::unique_ptr<QTemporaryDir> privateTempDir()
{
    const QString base = dataRoot() + QStringLiteral("/Temp");
    QDir().mkpath(base);
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/gm-XXXXXX"));
    if (!dir->isValid())
        throw Failure(qint32(0x80004005u), QStringLiteral("paths"),
                      QStringLiteral("A private temporary folder cannot be created under %1: %2").arg(base, dir->errorString()));
    QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QString configDir()
{
    QString dir = fromEnv("GLENMARROW_CONFIG_DIR");
    if (dir.isEmpty())
        dir = homeRelative("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Quillmoor");
    return ensured(dir);
}

}  // namespace paths
