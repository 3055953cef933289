#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/runtime/Failure.h"
#include <QStringList>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Asked for on every connection to the system's stores: one look when the
// folder is there, the folder made only when it is not.
QString ensured(const QString& dir)
{
    if (!QFileInfo(dir).isDir())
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

QString lexicalNormal(const QString& absolute)
{
    const bool rooted = absolute.startsWith(QLatin1Char('/'));
    QStringList out;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!out.isEmpty() && out.last() != QLatin1String(".."))
                out.removeLast();
            else if (!rooted)
                out.append(part);
            continue;
        }
        out.append(part);
    }
    const QString joined = out.join(QLatin1Char('/'));
    if (rooted)
        return QLatin1Char('/') + joined;
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

bool isUnder(const QString& path, const QString& root)
{
    const QString p = lexicalNormal(path);
    const QString r = lexicalNormal(root);
    if (p == r || r == QLatin1String("/"))
        return p.startsWith(r);
    return p.startsWith(r + QLatin1Char('/'));
}

QString neutraliseComponent(const QString& c)
{
    if (c == QLatin1String("."))
        return QStringLiteral("_");
    if (c == QLatin1String(".."))
        return QStringLiteral("__");
    if (!c.contains(QChar(0)))
        return c;
    QString out = c;
    out.replace(QChar(0), QLatin1Char('_'));
    return out;
}

QString capUtf8Bytes(const QString& s, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        int units = 1;
        int size;
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            units = 2;
            size = 4;
        } else if (c.unicode() < 0x80) {
            size = 1;
        } else if (c.unicode() < 0x800) {
            size = 2;
        } else {
            size = 3;  // lone surrogates are written as three bytes too
        }
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return s.left(i);
}

namespace {

// The home folders of the user: $HOME and the password database's entry.
QStringList homeFolders()
{
    QStringList homes;
    const QByteArray env = qgetenv("HOME");
    if (!env.isEmpty())
        homes << QString::fromLocal8Bit(env);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        homes << QString::fromLocal8Bit(pw->pw_dir);
    return homes;
}

}  // namespace

std::optional<QString> refuseToClear(const QString& root)
{
    if (!root.startsWith(QLatin1Char('/')))
        return QStringLiteral("not an absolute path");
    const QString normal = lexicalNormal(root);
    if (normal == QLatin1String("/"))
        return QStringLiteral("the filesystem root");
    if (normal.count(QLatin1Char('/')) < 2)
        return QStringLiteral("too near the filesystem root");
    for (const QString& home : homeFolders())
        if (home.startsWith(QLatin1Char('/')) && isUnder(home, normal))
            return QStringLiteral("the home folder or a folder that holds it");
    if (isUnder(dataRoot(), normal))
        return QStringLiteral("the data root or a folder that holds it");
    QString unslashed = root;
    while (unslashed.size() > 1 && unslashed.endsWith(QLatin1Char('/')))
        unslashed.chop(1);
    struct stat st {};
    if (lstat(QFile::encodeName(unslashed).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return QStringLiteral("a symbolic link");
    return std::nullopt;
}

int createNewFile(const QString& prefix, QString* created)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = prefix + QString::number(QRandomGenerator::global()->generate64(), 36);
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *created = name;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    return -1;
}

}  // namespace paths
