#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/runtime/Failure.h"
#include "platform/runtime/FileErrors.h"
#include <QStringList>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <deque>
#include <dirent.h>
#include <sys/statfs.h>
#include <vector>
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
    if (!QFileInfo(dir).isDir() && QDir().mkpath(dir))
        restrictToOwner(dir);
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

namespace {

// File systems whose folders are views of the kernel or of other processes
// (/proc/self/cwd leads anywhere): never a place to clear.
bool onPseudoFileSystem(const QString& real)
{
    for (const char* prefix : {"/proc", "/sys", "/dev"})
        if (isUnder(real, QLatin1String(prefix)))
            return true;
    struct statfs fs {};
    if (statfs(QFile::encodeName(real).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x1cd1UL:      // devpts
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0xcafe4a11UL:  // bpf
    case 0x62656570UL:  // configfs
        return true;
    default:
        return false;
    }
}

struct Step {
    QString name;
    bool spelled;  // from the caller's text, not from a link's target
};

struct Resolution {
    QString real;
    bool endsAtLink = false;      // the last spelled name was a link
    bool dotDotAfterLink = false;  // a spelled ".." undid part of a link's target
    bool pseudo = false;
    bool tooManyLinks = false;
    bool unreadableLink = false;
};

// Resolves an absolute path one component at a time. Each turn takes one
// step off the front of `pending`; a link puts its target's steps there, at
// most kMaxLinks times, so the walk ends.
Resolution resolve(const QString& absolute)
{
    constexpr int kMaxLinks = 40;
    Resolution r;
    std::deque<Step> pending;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        pending.push_back({part, true});
    QString real = QStringLiteral("/");
    bool missing = false;  // a component is missing: the rest is kept as spelled
    bool linkSeen = false;
    int links = 0;
    auto join = [](const QString& dir, const QString& name) {
        return dir == QLatin1String("/") ? QLatin1Char('/') + name : dir + QLatin1Char('/') + name;
    };
    while (!pending.empty()) {
        const Step step = pending.front();
        pending.pop_front();
        if (step.name == QLatin1String("."))
            continue;
        if (step.name == QLatin1String("..")) {
            if (step.spelled && linkSeen)
                r.dotDotAfterLink = true;
            const qsizetype slash = real.lastIndexOf(QLatin1Char('/'));
            real = slash <= 0 ? QStringLiteral("/") : real.left(slash);
            continue;
        }
        const QString candidate = join(real, step.name);
        struct stat st {};
        if (missing || lstat(QFile::encodeName(candidate).constData(), &st) != 0) {
            missing = true;
            real = candidate;
            if (step.spelled)
                r.endsAtLink = false;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                r.tooManyLinks = true;
                break;
            }
            QByteArray target(PATH_MAX + 1, '\0');
            const ssize_t n = readlink(QFile::encodeName(candidate).constData(), target.data(), target.size());
            if (n < 0 || n > PATH_MAX) {
                r.unreadableLink = true;
                break;
            }
            target.truncate(n);
            const QString text = QFile::decodeName(target);
            if (text.startsWith(QLatin1Char('/')))
                real = QStringLiteral("/");
            const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                pending.push_front({*it, false});
            linkSeen = true;
            if (step.spelled)
                r.endsAtLink = true;
            continue;
        }
        real = candidate;
        if (step.spelled)
            r.endsAtLink = false;
        if (onPseudoFileSystem(real))
            r.pseudo = true;
    }
    r.real = real;
    if (onPseudoFileSystem(real))
        r.pseudo = true;
    return r;
}

// The program's own folders, their real paths.
QStringList ownFolders()
{
    QStringList out;
    for (const QString& folder : {dataRoot(), configDir(), resourceRoot()})
        out << resolve(lexicalNormal(folder)).real;
    return out;
}

bool isMountRoot(const QString& real)
{
    struct stat self {};
    struct stat parent {};
    if (stat(QFile::encodeName(real).constData(), &self) != 0)
        return false;
    const QString up = real.left(qMax<qsizetype>(1, real.lastIndexOf(QLatin1Char('/'))));
    if (stat(QFile::encodeName(up).constData(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}

}  // namespace

QString realPath(const QString& path)
{
    return resolve(lexicalNormal(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path))).real;
}

std::optional<QString> resolveForClearing(const QString& root, QString* why)
{
    auto refuse = [&](const QString& reason) -> std::optional<QString> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!root.startsWith(QLatin1Char('/')))
        return refuse(QStringLiteral("not an absolute path"));
    const Resolution r = resolve(root);
    if (r.tooManyLinks)
        return refuse(QStringLiteral("a path with too many symbolic links"));
    if (r.unreadableLink)
        return refuse(QStringLiteral("a path through a link that cannot be read"));
    if (r.endsAtLink || r.dotDotAfterLink)
        return refuse(QStringLiteral("a symbolic link"));
    if (r.pseudo)
        return refuse(QStringLiteral("on a pseudo file system"));
    const QString& real = r.real;
    if (real == QLatin1String("/"))
        return refuse(QStringLiteral("the filesystem root"));
    if (real.count(QLatin1Char('/')) < 2)
        return refuse(QStringLiteral("too near the filesystem root"));
    for (const QString& home : homeFolders()) {
        if (!home.startsWith(QLatin1Char('/')))
            continue;
        if (isUnder(home, real) || isUnder(resolve(lexicalNormal(home)).real, real))
            return refuse(QStringLiteral("the home folder or a folder that holds it"));
    }
    for (const QString& own : ownFolders())
        if (isUnder(own, real))
            return refuse(QStringLiteral("one of the program's own folders or a folder that holds one"));
    if (isMountRoot(real))
        return refuse(QStringLiteral("the root of a file system"));
    return real;
}

std::optional<QString> refuseToClear(const QString& root)
{
    QString why;
    if (resolveForClearing(root, &why))
        return std::nullopt;
    return why;
}

namespace {

constexpr int kMaxClearDepth = 256;

// Empties the folder open as dirFd (its path `shown`, for messages). Every
// entry is looked at without following links; a folder is entered through
// openat(O_NOFOLLOW | O_DIRECTORY), so a folder swapped for a link after
// the look is refused by the open, and a folder of another file system is
// left alone.
void emptyOpenFolder(int dirFd, const QString& shown, dev_t device, int depth, const QString& source)
{
    if (depth > kMaxClearDepth)
        raiseFileError(ELOOP, shown, source);
    const int listFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        raiseFileError(errno, shown, source);
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        const int e = errno;
        ::close(listFd);
        raiseFileError(e, shown, source);
    }
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int readError = errno;
    closedir(dir);
    if (readError != 0)
        raiseFileError(readError, shown, source);
    for (const QByteArray& name : names) {
        const QString path = shown + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st {};
        if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            raiseFileError(errno, path, source);
        }
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device)
                continue;  // a mount inside: another file system is not ours to empty
            const int child = openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                raiseFileError(errno, path, source);
            try {
                emptyOpenFolder(child, path, device, depth + 1, source);
            } catch (...) {
                ::close(child);
                throw;
            }
            ::close(child);
            if (unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                raiseFileError(errno, path, source);
        } else if (unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT) {
            raiseFileError(errno, path, source);
        }
    }
}

}  // namespace

void emptyFolder(const QString& real, const QString& source)
{
    const int fd = ::open(QFile::encodeName(real).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        raiseFileError(errno, real, source);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        raiseFileError(e, real, source);
    }
    try {
        emptyOpenFolder(fd, real, st.st_dev, 0, source);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

bool restrictToOwner(const QString& path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &st) != 0 || st.st_uid != geteuid())
        return false;
    if (S_ISDIR(st.st_mode))
        return (st.st_mode & 07777) == 0700 || chmod(native.constData(), 0700) == 0;
    if (S_ISREG(st.st_mode))
        return (st.st_mode & 07777) == 0600 || chmod(native.constData(), 0600) == 0;
    return false;
}

void narrowOwnFiles()
{
    const QString data = dataRoot();
    for (const QString& folder : {data, data + QStringLiteral("/databases"), configDir()}) {
        if (!QFileInfo(folder).isDir())
            continue;
        restrictToOwner(folder);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            restrictToOwner(folder + QLatin1Char('/') + name);
    }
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
