#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/runtime/Failure.h"
#include "platform/runtime/FileErrors.h"
#include <QStringList>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
bool pseudoFileSystemType(unsigned long type)
{
    switch (type) {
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

bool onPseudoFileSystem(int fd)
{
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && pseudoFileSystemType(static_cast<unsigned long>(fs.f_type));
}

bool underPseudoPrefix(const QString& real)
{
    for (const char* prefix : {"/proc", "/sys", "/dev"})
        if (isUnder(real, QLatin1String(prefix)))
            return true;
    return false;
}

constexpr int kFolderOpen = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folders from "/" down to the one a walk reached, each held open and
// each opened from the one before it without following a link: the chain is
// the folder's real path, whatever links or renames come later.
class Chain {
public:
    struct Link {
        int fd;
        QString name;
        Identity id;
    };
    Chain() { reset(); }
    ~Chain() { closeAll(); }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    bool ok() const { return !links_.empty(); }
    int top() const { return links_.back().fd; }
    qsizetype size() const { return qsizetype(links_.size()); }
    const Link& at(qsizetype i) const { return links_[size_t(i)]; }
    void reset()
    {
        closeAll();
        const int fd = ::open("/", kFolderOpen);
        if (fd >= 0)
            links_.push_back({fd, QString(), identityOf(fd)});
    }
    void push(int fd, const QString& name) { links_.push_back({fd, name, identityOf(fd)}); }
    void pop()
    {
        if (links_.size() > 1) {
            ::close(links_.back().fd);
            links_.pop_back();
        }
    }
    // A descriptor of its own for the top folder, or -1.
    int dupTop() const { return ok() ? fcntl(top(), F_DUPFD_CLOEXEC, 0) : -1; }
    QString path() const
    {
        if (links_.size() <= 1)
            return QStringLiteral("/");
        QString out;
        for (size_t i = 1; i < links_.size(); ++i)
            out += QLatin1Char('/') + links_[i].name;
        return out;
    }
    bool holds(const Identity& id) const
    {
        for (const Link& l : links_)
            if (l.id == id)
                return true;
        return false;
    }

private:
    static Identity identityOf(int fd)
    {
        struct stat st {};
        if (fstat(fd, &st) != 0)
            return {};
        return {st.st_dev, st.st_ino};
    }
    void closeAll()
    {
        for (const Link& l : links_)
            ::close(l.fd);
        links_.clear();
    }
    std::vector<Link> links_;
};

struct Step {
    QString name;
    bool spelled;  // from the caller's text, not from a link's target
};

// Where a walk ended and what it met on the way.
struct Walk {
    Chain chain;
    QStringList missing;  // the spelled tail past the first missing folder
    bool endsAtLink = false;          // the last spelled name was a link
    bool dotDotAfterLink = false;     // a spelled ".." undid part of a link's target
    bool dotDotAfterMissing = false;  // a spelled ".." followed a missing folder
    bool pseudo = false;
    bool tooManyLinks = false;
    bool unreadableLink = false;
    bool lookForPseudo = false;  // asked by a clear: note a folder of a pseudo file system
    bool outside = false;  // a confined walk would have made a folder outside its folder
    int error = 0;  // errno of an open or create that failed for another reason

    QString real() const
    {
        QString out = chain.path();
        for (const QString& name : missing)
            out += (out == QLatin1String("/") ? QString() : QStringLiteral("/")) + name;
        return out;
    }
    bool complete() const { return chain.ok() && missing.isEmpty() && error == 0; }
};

// Follows steps from the walk's folder one component at a time. Every folder
// is opened from the one before it with O_NOFOLLOW: a link is read
// (readlinkat) and its target's steps put in front, at most 40 times, so a
// link met later in the walk is resolved by this walk and never by the
// kernel behind its back. With `create`, a missing folder is made (mode
// 0777 for the umask) and opened the same way; without it, the rest is kept
// as spelled.
void walk(Walk& w, std::deque<Step> pending, bool create, const Identity* confine = nullptr)
{
    constexpr int kMaxLinks = 40;
    int links = 0;
    bool linkSeen = false;
    if (!w.chain.ok()) {
        w.error = errno ? errno : EBADF;
        return;
    }
    while (!pending.empty()) {
        const Step step = pending.front();
        pending.pop_front();
        if (step.name.isEmpty() || step.name == QLatin1String("."))
            continue;
        if (step.name == QLatin1String("..")) {
            if (step.spelled && linkSeen)
                w.dotDotAfterLink = true;
            if (!w.missing.isEmpty()) {
                if (step.spelled)
                    w.dotDotAfterMissing = true;
                w.missing.removeLast();
                continue;
            }
            w.chain.pop();
            continue;
        }
        if (!w.missing.isEmpty()) {
            w.missing << step.name;
            if (step.spelled)
                w.endsAtLink = false;
            continue;
        }
        const QByteArray name = QFile::encodeName(step.name);
        for (int attempt = 0;; ++attempt) {
            const int fd = openat(w.chain.top(), name.constData(), kFolderOpen);
            if (fd >= 0) {
                w.chain.push(fd, step.name);
                if (step.spelled)
                    w.endsAtLink = false;
                if (w.lookForPseudo && onPseudoFileSystem(fd))
                    w.pseudo = true;
                break;
            }
            const int e = errno;
            if (e == ENOENT) {
                if (create && attempt < 8) {
                    if (confine && !w.chain.holds(*confine)) {
                        w.outside = true;  // nothing is made outside the folder the walk is confined to
                        return;
                    }
                    if (mkdirat(w.chain.top(), name.constData(), 0777) != 0 && errno != EEXIST) {
                        w.error = errno;
                        return;
                    }
                    continue;  // opened as any other folder: what was made may be swapped already
                }
                if (create) {
                    w.error = e;
                    return;
                }
                w.missing << step.name;
                if (step.spelled)
                    w.endsAtLink = false;
                break;
            }
            struct stat st {};
            if ((e == ENOTDIR || e == ELOOP)
                && fstatat(w.chain.top(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                if (++links > kMaxLinks) {
                    w.tooManyLinks = true;
                    w.error = ELOOP;
                    return;
                }
                QByteArray target(PATH_MAX + 1, '\0');
                const ssize_t n = readlinkat(w.chain.top(), name.constData(), target.data(), size_t(target.size()));
                if (n <= 0 || n > PATH_MAX) {
                    w.unreadableLink = true;
                    w.error = n < 0 ? errno : EINVAL;
                    return;
                }
                target.truncate(n);
                const QString text = QFile::decodeName(target);
                if (text.startsWith(QLatin1Char('/')))
                    w.chain.reset();
                const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                    pending.push_front({*it, false});
                linkSeen = true;
                if (step.spelled)
                    w.endsAtLink = true;
                if (!w.chain.ok()) {
                    w.error = errno ? errno : EBADF;
                    return;
                }
                break;
            }
            if ((e == ENOTDIR || e == ELOOP) && S_ISDIR(st.st_mode) && attempt < 8)
                continue;  // a link when opened, a folder again when looked at: open it again
            if (e == ENOENT || (e == ELOOP && attempt < 8))
                continue;  // changed between the open and the look: look again
            w.error = e;
            if (create)
                return;
            w.missing << step.name;  // no folder there: the rest is kept as spelled
            break;
        }
    }
}

std::deque<Step> spelledSteps(const QString& absolute)
{
    std::deque<Step> steps;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        steps.push_back({part, true});
    return steps;
}

// The home folders of the user and the program's own folders: the rules
// database's folder and the other folders under the data root, the
// settings folder and the resources.
struct Guard {
    QStringList reals;              // the real paths of the guarded folders
    QStringList homes;              // those of the home folders, as reasons differ
    std::vector<Identity> ids;      // every guarded folder and every folder above one
    std::vector<Identity> homeIds;  // the home folders and the folders above them

    // Walks folder and guards it and every folder above it; the walk is
    // left open, for folders below it.
    void add(Walk& w, const QString& folder, bool home)
    {
        walk(w, spelledSteps(lexicalNormal(folder)), false);
        const QString real = w.real();
        reals << real << lexicalNormal(folder);
        if (home)
            homes << real << lexicalNormal(folder);
        for (qsizetype i = 0; i < w.chain.size(); ++i) {
            ids.push_back(w.chain.at(i).id);
            if (home)
                homeIds.push_back(w.chain.at(i).id);
        }
    }
};

// Every guarded folder and every parent of one, by identity: a clear may not
// empty any of them, whatever path leads there (a link, a bind mount). The
// home folders, the data root and the folders the program keeps in it (the
// rules database's databases/, Templates/, Temp/, Download/), the settings
// folder and the resources.
Guard guard()
{
    Guard g;
    const QStringList homes = homeFolders();
    for (const QString& home : homes) {
        if (home.startsWith(QLatin1Char('/'))) {
            Walk w;
            g.add(w, home, true);
        }
    }
    const QString data = dataRoot();
    if (data.startsWith(QLatin1Char('/'))) {
        Walk w;
        g.add(w, data, false);
        for (const char* sub : {"databases", "Templates", "Temp", "Download"}) {
            const QString name = QLatin1String(sub);
            const QString spelled = data + QLatin1Char('/') + name;
            // Most often a plain folder of the data root: one open from it.
            const int fd = w.complete() ? openat(w.chain.top(), sub, kFolderOpen) : -1;
            struct stat st {};
            if (fd >= 0 && fstat(fd, &st) == 0) {
                g.ids.push_back({st.st_dev, st.st_ino});
                g.reals << lexicalNormal(w.real() + QLatin1Char('/') + name) << lexicalNormal(spelled);
            } else {
                Walk own;
                g.add(own, spelled, false);
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    for (const QString& folder : {configDir(), resourceRoot()}) {
        if (folder.startsWith(QLatin1Char('/'))) {
            Walk w;
            g.add(w, folder, false);
        }
    }
    return g;
}

bool contains(const std::vector<Identity>& ids, const Identity& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether the folder open as fd is the root of a mount: another device or
// mount than its parent (parentFd), or marked so by the kernel (a bind
// mount of a folder of the same file system).
bool isMountRoot(int fd, int parentFd)
{
    struct statx self {};
    struct statx parent {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &self) != 0)
        return false;
    if ((self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (self.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    if (parentFd < 0 || statx(parentFd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID,
                              &parent) != 0)
        return false;
    if (self.stx_dev_major != parent.stx_dev_major || self.stx_dev_minor != parent.stx_dev_minor)
        return true;
    return (self.stx_mask & STATX_MNT_ID) && (parent.stx_mask & STATX_MNT_ID) && self.stx_mnt_id != parent.stx_mnt_id;
}

// Opens the folder a clear of root empties and decides whether it may be
// emptied. The walk that decides is the one whose descriptor is emptied, so
// no later link or rename can change which folder that is.
std::optional<QString> openForClearing(const QString& root, Walk& w)
{
    if (!root.startsWith(QLatin1Char('/')))
        return QStringLiteral("not an absolute path");
    w.lookForPseudo = true;
    walk(w, spelledSteps(root), false);
    if (w.tooManyLinks)
        return QStringLiteral("a path with too many symbolic links");
    if (w.unreadableLink)
        return QStringLiteral("a path through a link that cannot be read");
    if (w.endsAtLink || w.dotDotAfterLink)
        return QStringLiteral("a symbolic link");
    if (w.dotDotAfterMissing)
        return QStringLiteral("a path that climbs back out of a missing folder");
    const QString real = w.real();
    if (w.pseudo || underPseudoPrefix(real))
        return QStringLiteral("on a pseudo file system");
    // No folder at the root's place (ENOTDIR: a file) leaves nothing to
    // empty; one that cannot be looked at is not cleared blind.
    if (w.error != 0 && w.error != ENOENT && w.error != ENOTDIR)
        return QStringLiteral("a path that cannot be opened (%1)").arg(QString::fromLocal8Bit(strerror(w.error)));
    if (real == QLatin1String("/"))
        return QStringLiteral("the filesystem root");
    if (real.count(QLatin1Char('/')) < 2)
        return QStringLiteral("too near the filesystem root");
    const Guard g = guard();
    const bool exists = w.missing.isEmpty();
    const Identity id = exists ? w.chain.at(w.chain.size() - 1).id : Identity{};
    for (const QString& home : g.homes)
        if (isUnder(home, real))
            return QStringLiteral("the home folder or a folder that holds it");
    if (exists && contains(g.homeIds, id))
        return QStringLiteral("the home folder or a folder that holds it");
    for (const QString& own : g.reals)
        if (isUnder(own, real))
            return QStringLiteral("one of the program's own folders or a folder that holds one");
    if (exists && contains(g.ids, id))
        return QStringLiteral("one of the program's own folders or a folder that holds one");
    if (exists && isMountRoot(w.chain.top(), w.chain.size() > 1 ? w.chain.at(w.chain.size() - 2).fd : -1))
        return QStringLiteral("the root of a file system");
    return std::nullopt;
}

}  // namespace

QString realPath(const QString& path)
{
    Walk w;
    walk(w, spelledSteps(lexicalNormal(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path))),
         false);
    return w.real();
}

std::optional<QString> resolveForClearing(const QString& root, QString* why)
{
    Walk w;
    if (const auto refused = openForClearing(root, w)) {
        if (why)
            *why = *refused;
        return std::nullopt;
    }
    return w.real();
}

std::optional<QString> refuseToClear(const QString& root)
{
    Walk w;
    return openForClearing(root, w);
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
    const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
            if (child < 0) {
                if (errno == ENOENT)
                    continue;
                raiseFileError(errno, path, source);
            }
            struct stat opened {};
            if (fstat(child, &opened) != 0 || opened.st_dev != device || isMountRoot(child, dirFd)) {
                ::close(child);
                continue;  // a mount of this file system's folders (a bind mount), or swapped for one
            }
            try {
                emptyOpenFolder(child, path, device, depth + 1, source);
            } catch (...) {
                ::close(child);
                throw;
            }
            ::close(child);
            if (unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                raiseFileError(errno, path, source);
        } else if (unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
            raiseFileError(errno, path, source);
        }
    }
}

void emptyWalked(const Walk& w, const QString& shown, const QString& source)
{
    struct stat st {};
    if (fstat(w.chain.top(), &st) != 0)
        raiseFileError(errno, shown, source);
    emptyOpenFolder(w.chain.top(), shown, st.st_dev, 0, source);
}

}  // namespace

void emptyFolder(const QString& real, const QString& source)
{
    // `real` names no link: every component is opened without following
    // one, and a link anywhere on the way is refused.
    Chain chain;
    if (!chain.ok())
        raiseFileError(errno, real, source);
    for (const QString& part : lexicalNormal(real).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const int fd = openat(chain.top(), QFile::encodeName(part).constData(), kFolderOpen);
        if (fd < 0) {
            if (errno == ENOENT)
                return;
            raiseFileError(errno == ENOTDIR ? ELOOP : errno, real, source);
        }
        chain.push(fd, part);
    }
    struct stat st {};
    if (fstat(chain.top(), &st) != 0)
        raiseFileError(errno, real, source);
    emptyOpenFolder(chain.top(), real, st.st_dev, 0, source);
}

std::optional<QString> clearFolder(const QString& root, const QString& source, bool removeItself)
{
    Walk w;
    if (auto refused = openForClearing(root, w))
        return refused;
    if (!w.missing.isEmpty())
        return std::nullopt;  // nothing there to empty
    const QString shown = w.real();
    emptyWalked(w, shown, source);
    if (removeItself && w.chain.size() > 2) {
        const Chain::Link& self = w.chain.at(w.chain.size() - 1);
        const int parent = w.chain.at(w.chain.size() - 2).fd;
        // Removes the name only while it still names the folder emptied.
        struct stat st {};
        if (fstatat(parent, QFile::encodeName(self.name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && Identity{st.st_dev, st.st_ino} == self.id
            && unlinkat(parent, QFile::encodeName(self.name).constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            raiseFileError(errno, shown, source);
    }
    return std::nullopt;
}

SaveFolder openSaveFolder(const QString& root, const QStringList& below)
{
    SaveFolder out;
    if (!root.startsWith(QLatin1Char('/'))) {
        out.error = ENOENT;
        return out;
    }
    Walk w;
    walk(w, spelledSteps(root), true);
    if (w.error != 0) {
        out.error = w.error;
        out.real = w.real();
        return out;
    }
    const Identity rootId = w.chain.at(w.chain.size() - 1).id;
    std::deque<Step> steps;
    for (const QString& part : below)
        steps.push_back({part, true});
    walk(w, std::move(steps), true, &rootId);
    out.real = w.real();
    // A link below the root is followed only while it leads to a folder
    // under the root: the chain is the folder's real path, so the root is
    // in it exactly then.
    if (w.outside || (w.chain.ok() && !w.chain.holds(rootId))) {
        out.outside = true;
        return out;
    }
    if (w.error != 0) {
        out.error = w.error;
        return out;
    }
    out.fd = w.chain.dupTop();
    if (out.fd < 0)
        out.error = errno;
    return out;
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
