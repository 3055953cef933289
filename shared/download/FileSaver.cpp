/*
 * Turns name templates with bracketed tags into folder and file names below a root folder, and
 * saves text, streams and copied files there. A name passes through aliases, tags and character
 * replacement; folderText joins the folder names below the root and CalcFileName gives the file
 * name. A save opens the folder as a descriptor, claims a free name in it, numbered if need be,
 * and then writes. Names are worked out anew for each save, so templates, source address and task
 * must be set beforehand. counters_ remembers between saves where the numbering of a name stands.
 */
#include "shared/download/FileSaver.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "errors/ExceptionHandler.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Ansi.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/FileErrors.h"
#include "platform/xml/XmlDom.h"
#include "shared/download/IDownloadTask.h"
#include "shared/http/ByteStream.h"
#include "shared/rulesdb/Settings.h"
#include "shared/uri/Uri.h"

namespace {

// Folder text including its final "/" is cut to 243 UTF-16 units. With 255 for the whole path, 12
// units are then left for base name, number and extension.
constexpr int kFolderCut = 243;
constexpr int kPathLimit = 255;
// Counted in UTF-8 bytes, unlike the two limits above: 200 letters "ä" are 200 units but 400
// bytes, too long for one component.
constexpr int kComponentBytes = 255;

// Text without the tag comes back as it is, and an empty value removes the tag. The search goes on
// behind the inserted value, so a value containing its own tag cannot loop.
QString replaceNoCase(const QString& text, const QString& tag, const QString& value)
{
    if (!text.contains(tag, Qt::CaseInsensitive))
        return text;
    QString out = text;
    out.replace(tag, value, Qt::CaseInsensitive);
    return out;
}

// n units of s, one fewer when the cut would split a surrogate pair.
QString leftUnits(const QString& s, qsizetype n)
{
    if (n <= 0)
        return QString();
    // The size test comes first because s.at(n) may be read only inside the text.
    if (n < s.size() && s.at(n - 1).isHighSurrogate() && s.at(n).isLowSurrogate())
        --n;
    return s.left(n);
}

// One pass turns each pair of slashes into one and moves on behind the pair, so a run of three
// becomes two. folderText calls it twice, which brings three or four slashes down to one.
QString collapseSlashesOnce(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'/' && i + 1 < s.size() && s.at(i + 1) == u'/') {
            out += u'/';
            ++i;
            continue;
        }
        out += s.at(i);
    }
    return out;
}

// The system calls here get their names through this one conversion, so a file is created, looked
// up and removed under the same bytes. Used inside a call, the temporary array lives until that
// call returns.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Follows links, so a link to a folder counts as a folder. A missing path, or one that cannot be
// examined, gives false.
bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}


// Takes over the descriptor on failure: it closes fd before raising, so a caller must not close it
// again. On success fd stays open for finish.
void writeAll(int fd, const QByteArray& bytes, const QString& path, const QString& source)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked for, so the loop goes on from where the last one
        // stopped. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Kept before close, which may change errno.
            const int e = errno;
            ::close(fd);
            raiseFileError(e, path, source);
        }
        p += n;
        left -= n;
    }
}

// Writes the low byte first whatever the byte order of the machine: "A" becomes 41 00, preceded by
// FF FE when the mark is wanted.
QByteArray utf16le(const QString& text, bool withMark)
{
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    if (withMark)
        out.append("\xFF\xFE", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out.append(char(u & 0xFF));
        out.append(char(u >> 8));
    }
    return out;
}

// Works character by character, so the "&" of an inserted reference is not escaped again. Line
// breaks and tabs are written as references because an XML reader turns them into blanks when they
// stand raw in an attribute.
QString xmlAttribute(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\r': out += QLatin1String("&#13;"); break;
        case u'\n': out += QLatin1String("&#10;"); break;
        case u'\t': out += QLatin1String("&#9;"); break;
        default: out += c;
        }
    }
    return out;
}

// The root as stored, normalised: blanks trimmed and, when longer than one
// character, one trailing "/" or "\" removed; the leading "/" stays.
// The address with the password of its user information dropped.
std::shared_ptr<Uri> withoutPassword(const Uri& u)
{
    // Works on a copy, as the original address keeps its password.
    auto copy = u.cloneUri();
    // The first colon divides name and password, so a password with colons of its own goes as a
    // whole: "user:a:b" leaves "user".
    const qsizetype colon = copy->userInfo().indexOf(u':');
    if (colon >= 0)
        copy->setUserInfo(copy->userInfo().left(colon));
    return copy;
}

// Blanks go first, so that " /data/ " loses its slash too and gives "/data". A lone "/" is kept,
// since removing it would leave no root at all.
QString normalisedRoot(const QString& text)
{
    QString s = text;
    while (s.startsWith(u' '))
        s.remove(0, 1);
    while (s.endsWith(u' '))
        s.chop(1);
    if (s.size() > 1 && (s.endsWith(u'/') || s.endsWith(u'\\')))
        s.chop(1);
    return s;
}

}  // namespace

// Creates the template objects that the setters later fill in place, then the ordered alias list,
// the two character maps and the extensions whose pages are saved as "htm".
FileSaver::FileSaver()
{
    GM_TRY {
        rootFolder_ = std::make_shared<BString>();
        jobFolder_ = std::make_shared<BString>();
        taskFolder_ = std::make_shared<BString>();
        docFolder_ = std::make_shared<BString>();
        fileName_ = std::make_shared<BString>();
        docId_ = std::make_shared<BString>();
        srcUrl_ = std::make_shared<Uri>();
        defaultRoot_ = std::make_shared<BString>();

        const auto line = [this](std::initializer_list<const char*> aliases, const char* replacement) {
            // The order of the entries counts, because ReplaceAliases applies them one after
            // another to the same text. "MM-DD-YYYY" becomes "[MONTH]-DD-YYYY", then
            // "[MONTH]-[DAY]-YYYY", then "[MONTH]-[DAY]-[YEAR]". "MM" means the month beside "-"
            // or "/" and the minute before ":".
            for (const char* a : aliases)
                aliases_.emplace_back(QString::fromLatin1(a), QString::fromLatin1(replacement));
        };
        line({"[PACKAGEID]", "[PACKAGE_ID]", "[PKG_ID]"}, "[PKGID]");
        line({"[PACKAGENAME]", "[PACKAGE_NAME]", "[PKG_NAME]", "[PACKAGE]", "[PKG]"}, "[PKGNAME]");
        line({"[PACKAGETIME]", "[PACKAGE_TIME]", "[PKG_TIME]", "[PACKAGESTART]", "[PACKAGE_START]",
              "[PKG_START]", "[PKGSTART]"},
             "[PKGTIME]");
        line({"[JOBID]", "[JOB_ID]"}, "[PKGID]");
        line({"[JOBNAME]", "[JOB_NAME]", "[JOB]"}, "[PKGNAME]");
        line({"[JOBTIME]", "[JOB_TIME]"}, "[PKGTIME]");
        line({"[TSKID]", "[TSK_ID]", "[TASK_ID]"}, "[TASKID]");
        line({"[TSKNAME]", "[TSK_NAME]", "[TASK_NAME]", "[TSK]", "[TASK]"}, "[TASKNAME]");
        line({"[TSKTIME]", "[TSK_TIME]", "[TASK_TIME]", "[TSKSTART]", "[TSK_START]", "[TASK_START]",
              "[TASKSTART]"},
             "[TASKTIME]");
        line({"[DOC]", "[DOC_ID]", "[DOCUMENT_ID]"}, "[DOCID]");
        line({"[DATAPAGENAME]", "[DPAGE]", "[DPAGENAME]", "[DATAPAGE_NAME]", "[DPAGE_NAME]"}, "[DATAPAGE]");
        // Date patterns: the tag of the letters, the separator kept on its side.
        line({"MM-"}, "[MONTH]-");
        line({"MM/"}, "[MONTH]/");
        line({"-MM"}, "-[MONTH]");
        line({"/MM"}, "/[MONTH]");
        line({"DD-"}, "[DAY]-");
        line({"DD/"}, "[DAY]/");
        line({"-DD"}, "-[DAY]");
        line({"/DD"}, "/[DAY]");
        line({"-YYYY"}, "-[YEAR]");
        line({"/YYYY"}, "/[YEAR]");
        line({"YYYY-"}, "[YEAR]-");
        line({"YYYY/"}, "[YEAR]/");
        line({"HH:"}, "[HOUR]:");
        line({"HH :"}, "[HOUR] :");
        line({"MM:"}, "[MINUTE]:");
        line({"MM :"}, "[MINUTE] :");
        line({":SS"}, ":[SECOND]");
        line({": SS"}, ": [SECOND]");
        line({"[DATE]", "[DATESTAMP]", "[TODAY]"}, "[MONTH]-[DAY]-[YEAR]");
        line({"[TIME]"}, "[HOUR]:[MINUTE]:[SECOND]");
        line({"[DATETIME]", "[TIMESTAMP]"}, "[MONTH]-[DAY]-[YEAR]_[HOUR]:[MINUTE]:[SECOND]");
        line({"[URI]", "[SRCURL]", "[SRC_URL]", "[SRC_URI]", "[SRCURI]"}, "[URL]");
        line({"[QUERYSTRING]", "[QUERY_STRING]", "[QUERY]", "[URL_QUERY]", "[URIQUERY]", "[URI_QUERY]"},
             "[URLQUERY]");
        line({"[PATH]", "[URL_PATH]", "[URI_PATH]", "[SRC_PATH]", "[DOCPATH]", "[DOC_PATH]"}, "[URLPATH]");
        line({"[URLFILENAME]", "[URL_FILENAME]", "[URL_FILE_NAME]", "[URIFILENAME]", "[URI_FILENAME]",
              "[URI_FILE_NAME]", "[FILE]", "[FILE_NAME]"},
             "[FILENAME]");
        line({"[HOSTNAME]", "[HOST_NAME]", "[SERVER]", "[SERVERNAME]", "[SERVER_NAME]", "[DOMAIN]",
              "[DOMAIN_NAME]", "[DOMAINNAME]"},
             "[HOST]");

        fileMap_ = {{"?", "_"}, {"*", "_"}, {":", "_"}, {"<", "("}, {">", ")"}, {"|", "_"}, {"\"", "'"}};
        folderMap_ = fileMap_;
        folderMap_.emplace_back(QStringLiteral("/"), QStringLiteral("\\"));
        fileMap_.emplace_back(QStringLiteral("\\"), QStringLiteral("_"));
        fileMap_.emplace_back(QStringLiteral("/"), QStringLiteral("_"));

        for (const char* e : {"", "asp", "aspx", "cf", "cfm", "cgi", "dhtml", "html", "fcgi", "jhtml", "jsp",
                              "php", "php3", "php4", "pl", "plx", "shtml", "stm", "story"})
            dynamicExtensions_.push_back(QString::fromLatin1(e));
    }
    GM_CATCH("FileSaver.Class_Initialize")
}

FileSaver::~FileSaver() = default;

// Stored as given; rootPath trims it and settles the fallback when a path is built.
void FileSaver::setRootFolder(const QString& folder)
{
    GM_TRY { rootFolder_->setValue(Variant(folder)); }
    GM_CATCH("FileSaver.RootFolder(vData)", folder)
}

void FileSaver::setJobFolder(const QString& value)
{
    GM_TRY { jobFolder_->setValue(Variant(value)); }
    GM_CATCH("FileSaver.JobFolder(vData)", value)
}

void FileSaver::setTaskFolder(const QString& value)
{
    GM_TRY { taskFolder_->setValue(Variant(value)); }
    GM_CATCH("FileSaver.TaskFolder(vData)", value)
}

void FileSaver::setDocFolder(const QString& value)
{
    GM_TRY { docFolder_->setValue(Variant(value)); }
    GM_CATCH("FileSaver.DocFolder(vData)", value)
}

void FileSaver::setFileName(const QString& name)
{
    GM_TRY { fileName_->setValue(Variant(name)); }
    GM_CATCH("FileSaver.filename(vData)", name)
}

// The address is shared with the caller. With a null one the address tags stay in the text, and
// resolving a file name raises runtime error 91.
void FileSaver::setSrcUrl(std::shared_ptr<Uri> url)
{
    srcUrl_ = std::move(url);
}

void FileSaver::SetDocID(const QString& vData)
{
    GM_TRY { docId_->setValue(Variant(vData)); }
    GM_CATCH("FileSaver.SetDocID(vData)", vData)
}

// The task is held weakly, so the saver does not keep it alive. Once it is gone, ReplaceTags
// leaves the task and job tags as they stand.
void FileSaver::setTask(const std::shared_ptr<IDownloadTask>& task)
{
    task_ = task;
}

// ---- Names ----

QString FileSaver::resolveName(const QString& str, bool IsFolder, const Date& now)
{
    // Aliases come first because they produce the tags that ReplaceTags knows. Encoding comes
    // after the tags so that their values are covered as well: a time of "9:5:7" ends up as
    // "9_5_7".
    QString text = ReplaceAliases(str)->ToString();
    text = ReplaceTags(text, now)->ToString();
    text = FileSystemEncode(text, IsFolder)->ToString();
    // A NUL would end the name early in the system calls.
    text.replace(QChar(0), u'_');
    // For a folder, FileSystemEncode has turned "/" into "\", so the text may name several levels.
    // Each level is neutralised by itself and they are joined again with "\", which folderText
    // splits on.
    if (IsFolder) {
        auto s = BString::create(Variant(text));
        text = RemoveSlashes(s)->ToString();
        QStringList parts = text.split(u'\\');
        for (QString& part : parts)
            part = paths::neutraliseComponent(part);
        return parts.join(u'\\');
    }
    if (!srcUrl_)
        raiseRuntime(91);
    QString extension;
    // With a source address, its extension decides, not that of the name. For a page "list.asp"
    // the name "report.txt" becomes "report.txt.htm", while "list.htm" stays as it is.
    if (!srcUrl_->ToString()->ToString().isEmpty()) {
        const QString e = srcUrl_->FileExtension().toLower();
        if (std::find(dynamicExtensions_.begin(), dynamicExtensions_.end(), e) != dynamicExtensions_.end())
            extension = QStringLiteral("htm");
    } else {
        // Without an address the name's own extension is looked up instead: "report.php" becomes
        // "report.php.htm".
        const qsizetype dot = text.lastIndexOf(u'.');
        if (dot >= 0) {
            const QString e = text.mid(dot + 1).toLower();
            if (std::find(dynamicExtensions_.begin(), dynamicExtensions_.end(), e) != dynamicExtensions_.end())
                extension = QStringLiteral("htm");
        }
    }
    // The comparison ignores case, so a name ending in ".HTM" gets no second extension.
    if (!extension.isEmpty() && !text.endsWith(u'.' + extension, Qt::CaseInsensitive))
        text += u'.' + extension;
    return paths::neutraliseComponent(text);
}

// Resolves one template outside the building of a whole path. A folder result may hold several
// levels separated by "\".
std::shared_ptr<BString> FileSaver::GetFileSystemName(const QString& str, bool IsFolder)
{
    GM_TRY {
        // One reading of the clock per name, so the date and time tags agree.
        return BString::create(Variant(resolveName(str, IsFolder, Date::now())));
    }
    GM_CATCH("FileSaver.GetFileSystemName(str,IsFolder)", str, IsFolder)
}

// A single run through the list, in its order; each entry sees what the entries before it have
// produced. Case is ignored.
std::shared_ptr<BString> FileSaver::ReplaceAliases(const QString& str) const
{
    GM_TRY {
        QString text = str;
        for (const auto& [alias, replacement] : aliases_)
            text = replaceNoCase(text, alias, replacement);
        return BString::create(Variant(text));
    }
    GM_CATCH("FileSaver.ReplaceAliases(str)", str)
}

// Reads the clock itself. folderText takes the other route and passes one date down, so that the
// levels of a path agree.
std::shared_ptr<BString> FileSaver::ReplaceTags(const QString& str)
{
    return ReplaceTags(str, Date::now());
}

// Replaces the tags one after another in the same text. A tag whose source is missing (no task, no
// job, no address) stays in the text. Date and time parts are written without leading zeros, so
// 9:05:07 gives "9", "5" and "7".
std::shared_ptr<BString> FileSaver::ReplaceTags(const QString& str, const Date& now)
{
    GM_TRY {
        QString text = str;
        if (!text.contains(u'['))
            return BString::create(Variant(text));
        if (const auto task = task_.lock()) {
            // A task without a job still fills in its own tags below.
            if (const auto job = task->Job()) {
                text = replaceNoCase(text, QStringLiteral("[PKGID]"), job->JobId);
                text = replaceNoCase(text, QStringLiteral("[PKGNAME]"), job->JobName);
                // The time is formatted only when the tag occurs.
                if (text.contains(QLatin1String("[PKGTIME]"), Qt::CaseInsensitive))
                    text = replaceNoCase(text, QStringLiteral("[PKGTIME]"), job->StartTime.generalText(QLocale()));
            }
            if (text.contains(QLatin1String("[DATAPAGE]"), Qt::CaseInsensitive)) {
                // Without a display name the tag is left standing.
                if (const auto name = task->DataPageDisplayName())
                    text = replaceNoCase(text, QStringLiteral("[DATAPAGE]"), *name);
            }
            if (text.contains(QLatin1String("[TASKTIME]"), Qt::CaseInsensitive))
                text = replaceNoCase(text, QStringLiteral("[TASKTIME]"), task->StartTime().generalText(QLocale()));
            if (text.contains(QLatin1String("[TASKID]"), Qt::CaseInsensitive))
                text = replaceNoCase(text, QStringLiteral("[TASKID]"), task->TaskId());
            if (text.contains(QLatin1String("[TASKNAME]"), Qt::CaseInsensitive))
                text = replaceNoCase(text, QStringLiteral("[TASKNAME]"), task->TaskName());
        }
        text = replaceNoCase(text, QStringLiteral("[DOCID]"), docId_->ToString());
        text = replaceNoCase(text, QStringLiteral("[DAY]"), QString::number(now.day()));
        text = replaceNoCase(text, QStringLiteral("[MONTH]"), QString::number(now.month()));
        text = replaceNoCase(text, QStringLiteral("[YEAR]"), QString::number(now.year()));
        text = replaceNoCase(text, QStringLiteral("[HOUR]"), QString::number(now.hour()));
        text = replaceNoCase(text, QStringLiteral("[MINUTE]"), QString::number(now.minute()));
        text = replaceNoCase(text, QStringLiteral("[SECOND]"), QString::number(now.second()));
        if (srcUrl_) {
            const Uri& u = *srcUrl_;
            // The path may bring slashes with it; in a folder name these become levels of their
            // own, in a file name they become "_".
            text = replaceNoCase(text, QStringLiteral("[URLPATH]"), u.PathWithoutFile());
            if (text.contains(QLatin1String("[URL]"), Qt::CaseInsensitive)) {
                // A name made from the address never carries its password.
                QString url = withoutPassword(u)->ToString()->ToString();
                url.replace(QLatin1String("://"), QLatin1String("_"));
                text = replaceNoCase(text, QStringLiteral("[URL]"), url);
            }
            // A separator between the file name and an empty query goes with the query.
            const QString copy = FileSystemEncode(text, false)->ToString();
            // The copy serves this test alone: encoding has turned "?", "*" and ":" into "_", so
            // one pattern finds all these separators. It must run while both tags are still in the
            // text, hence before the replacements below.
            if (copy.contains(QLatin1String("[FILENAME]_[URLQUERY]"), Qt::CaseInsensitive)
                && u.QueryString().isEmpty()) {
                // The text itself still has the original separator, so each one is tried. With an
                // empty query "[FILENAME]?[URLQUERY]" is reduced to "[FILENAME]" and leaves no
                // trailing "_".
                for (const char* sep : {"?", "*", ":", "_"})
                    text = replaceNoCase(text, QLatin1String(sep) + QLatin1String("[URLQUERY]"), QString());
            }
            text = replaceNoCase(text, QStringLiteral("[URLQUERY]"), u.QueryString());
            // GetFilename runs only if its tag is present.
            if (text.contains(QLatin1String("[FILENAME]"), Qt::CaseInsensitive))
                text = replaceNoCase(text, QStringLiteral("[FILENAME]"), GetFilename(u));
            text = replaceNoCase(text, QStringLiteral("[HOST]"), u.Host());
        }
        return BString::create(Variant(text));
    }
    GM_CATCH("FileSaver.ReplaceTags(str)", str)
}

// In a folder name "/" becomes "\" and so divides levels; in a file name both become "_". "a/b:c"
// gives "a\b_c" as a folder and "a_b_c" as a file.
std::shared_ptr<BString> FileSaver::FileSystemEncode(const QString& str, bool IsFolder) const
{
    GM_TRY {
        QString text = str;
        for (const auto& [from, to] : IsFolder ? folderMap_ : fileMap_)
            text.replace(from, to);
        return BString::create(Variant(text));
    }
    GM_CATCH("FileSaver.FileSystemEncode(str,IsFolder)", str, IsFolder)
}

// Changes the object passed in and returns the same one. At most one backslash goes from each end,
// so "\a\b\" becomes "a\b". Forward slashes are not looked at, so FileSystemEncode has to run
// first.
std::shared_ptr<BString> FileSaver::RemoveSlashes(const std::shared_ptr<BString>& s)
{
    GM_TRY {
        QString text = s->Trim()->ToString();
        if (text.startsWith(u'\\'))
            text.remove(0, 1);
        if (!text.isEmpty() && text.endsWith(u'\\'))
            text.chop(1);
        s->setValue(Variant(text));
        return s;
    }
    GM_CATCH("FileSaver.RemoveSlashes(s)")
}

// The file name of the address, with the extension of a listed page type replaced: "index.php"
// becomes "index.htm", while "photo.jpg" is kept. An address without a file name gives
// "default.htm", and a name without an extension gets ".htm".
QString FileSaver::GetFilename(const Uri& u) const
{
    GM_TRY {
        QString name = u.FileName();
        if (name.isEmpty())
            name = QStringLiteral("default");
        const QString extension = u.FileExtension();
        if (extension.isEmpty())
            return name + QLatin1String(".htm");
        const QString e = extension.toLower();
        if (std::find(dynamicExtensions_.begin(), dynamicExtensions_.end(), e) != dynamicExtensions_.end())
            name = name.left(name.size() - extension.size()) + QLatin1String("htm");
        return name;
    }
    GM_CATCH("FileSaver.GetFilename(u)")
}

// The option is read while the cached text is empty. Once a value was found it is kept, so a later
// change of the option does not reach this object. The cache object itself is returned, and
// rootPath writes its normalised text into it.
std::shared_ptr<BString> FileSaver::GetDefaultRootFolder()
{
    GM_TRY {
        if (defaultRoot_->ToString().isEmpty()) {
            Settings settings;
            const Variant option = settings.GetOption(QStringLiteral("DefaultDownloadPath"));
            defaultRoot_->setValue(Variant(option.isEmpty() ? QString() : option.toString()));
        }
        return defaultRoot_;
    }
    GM_CATCH("FileSaver.GetDefaultRootFolder")
}

// ---- Paths ----

QString FileSaver::rootPath()
{
    // The task's root comes first, then the default.
    std::shared_ptr<BString> root = rootFolder_;
    // The normalised text is written back, so a root of blanks becomes empty here and falls
    // through to the default.
    if (!root->ToString().isEmpty())
        root->setValue(Variant(normalisedRoot(root->ToString())));
    if (root->ToString().isEmpty()) {
        root = GetDefaultRootFolder();
        root->setValue(Variant(normalisedRoot(root->ToString())));
    }
    QString text = root->ToString();
    // Stops here rather than building a path from "/" alone when neither source names a root.
    if (text.isEmpty())
        throw Failure(kFolderError, QStringLiteral("FileSaver.BuildFolderPath"),
                      QStringLiteral("No download root folder is set.  Set the task's root folder or the option "
                                     "DefaultDownloadPath."));
    // Applies to the returned text; the stored root keeps its backslashes.
    text.replace(u'\\', u'/');
    return text;
}

// Unlike rootPath, this leaves the stored root unchanged and returns an empty text when no root is
// set, instead of raising an error.
QString FileSaver::RootPath()
{
    GM_TRY {
        QString root = normalisedRoot(rootFolder_->ToString());
        if (root.isEmpty())
            root = normalisedRoot(GetDefaultRootFolder()->ToString());
        return root.replace(u'\\', u'/');
    }
    GM_CATCH("FileSaver.RootPath")
}

QString FileSaver::folderText()
{
    {
        const QString root = rootPath();
        QString path = root + u'/';
        // One moment for all three templates, so a path built around midnight does not mix two
        // days.
        const Date now = Date::now();
        for (const auto& tmpl : {jobFolder_, taskFolder_, docFolder_}) {
            const QString text = tmpl->ToString();
            // A blank template adds no level.
            if (tmpl->Trim()->ToString().isEmpty())
                continue;
            // A template may give several levels: "a/b" comes back as "a\b" and is added as
            // "a/b/". The byte limit is applied to each level, since the file system counts it per
            // component.
            const QString name = resolveName(text, true, now);
            QStringList parts = name.split(u'\\');
            for (QString& part : parts)
                part = paths::capUtf8Bytes(part, kComponentBytes);
            path += parts.join(u'/') + u'/';
        }
        // A path of 300 units is cut to 242 and gets its "/" back, which makes 243.
        if (path.size() > kFolderCut) {
            // The cut keeps the final "/", so a file name is never glued onto
            // a cut folder name; a cut that leaves "." or ".." drops it.
            path = leftUnits(path, kFolderCut - 1);
            // A cut through a name such as "..x" can leave "..", which would climb out of the
            // folder: "/data/.." is therefore brought back to "/data/".
            const QString tail = path.mid(path.lastIndexOf(u'/') + 1);
            if (tail == QLatin1String(".") || tail == QLatin1String(".."))
                path.chop(tail.size());
            if (!path.endsWith(u'/'))
                path += u'/';
        }
        // A root of "/" or an empty level inside a template leaves doubled slashes behind. Two
        // passes take a run of three to two and then to one.
        path = collapseSlashesOnce(collapseSlashesOnce(path));
        // Reached when the root is a relative path, since the text begins with the root.
        if (!path.startsWith(u'/'))
            throw Failure(kFolderError, QStringLiteral("FileSaver.EnsureFileExists"),
                          QStringLiteral("Could not create folder '") + path
                              + QStringLiteral("'.  Ensure that it is possible to create the folder manually and "
                                               "that permissions are set properly."));
        // Compares the text alone, after the cut and the collapsing, so that it judges the path
        // that is really used. Links are the concern of checkResolvedInsideRoot and OpenFolder.
        if (!paths::isUnder(path, root))
            throw Failure(kOutsideRoot, QStringLiteral("FileSaver.BuildFolderPath"),
                          QStringLiteral("The path '") + path + QStringLiteral("' lies outside the root folder '")
                              + root + QStringLiteral("'."));
        return path;
    }
}

// Works out and checks the folder without creating it. OpenFolder starts from the same folderText
// but checks the folders while opening them.
QString FileSaver::BuildFolderPath()
{
    GM_TRY {
        const QString path = folderText();
        checkResolvedInsideRoot(path);
        return path;
    }
    GM_CATCH("FileSaver.BuildFolderPath")
}

// A blank template is replaced in the stored object too, so Serialize writes "default.htm" from
// then on. The second test covers a template that is not blank but resolves to a blank name, such
// as one whose tags are all empty.
QString FileSaver::CalcFileName()
{
    GM_TRY {
        if (fileName_->Trim()->ToString().isEmpty())
            fileName_->setValue(Variant(QStringLiteral("default.htm")));
        QString name = GetFileSystemName(fileName_->ToString(), false)->ToString();
        if (name.trimmed().isEmpty())
            name = GetFileSystemName(QStringLiteral("default.htm"), false)->ToString();
        return name;
    }
    GM_CATCH("FileSaver.CalcFileName")
}

// The path before any numbering: it creates nothing, and a save may end up with "page(1).htm"
// where this gives "page.htm".
QString FileSaver::CalcFullPath()
{
    GM_TRY { return BuildFolderPath() + paths::capUtf8Bytes(CalcFileName(), kComponentBytes); }
    GM_CATCH("FileSaver.CalcFullPath")
}

void FileSaver::checkResolvedInsideRoot(const QString& folder)
{
    // The lexical check of BuildFolderPath cannot see links: a link planted
    // under the root would carry the save elsewhere, so the real folder must
    // lie under the real root.
    const QString realRoot = paths::realPath(rootPath());
    // Both sides are resolved, so a root that is itself reached through a link still contains its
    // own folders.
    const QString realFolder = paths::realPath(folder);
    if (!paths::isUnder(realFolder, realRoot))
        throw Failure(kOutsideRoot, QStringLiteral("FileSaver.BuildFolderPath"),
                      QStringLiteral("The path '") + folder + QStringLiteral("' leads to '") + realFolder
                          + QStringLiteral("', outside the root folder '") + rootPath() + QStringLiteral("'."));
}

// Creates the missing levels and returns the path without its final slashes.
QString FileSaver::EnsureFolderExists(const QString& FolderPath)
{
    GM_TRY {
        if (!MakeDirectory(FolderPath))
            throw Failure(kFolderError, QStringLiteral("FileSaver.EnsureFileExists"),
                          QStringLiteral("Could not create folder '") + FolderPath
                              + QStringLiteral("'.  Ensure that it is possible to create the folder manually and "
                                               "that permissions are set properly."));
        QString path = FolderPath;
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        return path;
    }
    GM_CATCH("FileSaver.EnsureFolderExists(FolderPath)", FolderPath)
}

// Works upwards until it meets an existing folder, then creates the missing levels on the way
// back: for "/data/a/b" it settles "/data/a" first. False means a relative path; a failing mkdir
// raises the file error. A level that something else creates between the look and the mkdir is
// accepted if it is a folder.
bool FileSaver::MakeDirectory(const QString& path)
{
    GM_TRY {
        if (!path.startsWith(u'/'))
            return false;  // the drive part of a relative path is empty
        if (isFolder(path))
            return true;
        QString trimmed = path;
        while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
            trimmed.chop(1);
        const qsizetype slash = trimmed.lastIndexOf(u'/');
        const QString parent = slash <= 0 ? QStringLiteral("/") : trimmed.left(slash);
        if (!MakeDirectory(parent))
            return false;
        if (::mkdir(encoded(trimmed).constData(), 0777) != 0 && !(errno == EEXIST && isFolder(trimmed)))
            raiseFileError(errno, trimmed, QStringLiteral("FileSaver.MakeDirectory"));
        return true;
    }
    GM_CATCH("FileSaver.MakeDirectory(fso,path)", QString(), path)
}

// Builds base, number and extension into a name that fits behind dir. The base f is changed for
// the caller as well.
QString FileSaver::TrimFile(const QString& dir, QString& f, const QString& numStr, const QString& extension)
{
    GM_TRY {
        const qsizetype total = dir.size() + 1 + f.size() + numStr.size() + extension.size();
        if (total > kPathLimit) {
            // With a folder of 242 units, a base of 20, "(1)" and ".htm" the total is 242 + 1 + 20
            // + 3 + 4 = 270. The excess is 15, so 5 units of the base remain.
            const qsizetype excess = total - kPathLimit;
            // A base no longer than the excess is left whole, as cutting it would leave nothing of
            // it.
            if (f.size() > excess)
                f = leftUnits(f, f.size() - excess);
        }
        QString name = f + numStr + extension;
        // No component may pass 255 UTF-8 bytes: the base gives way first,
        // then the extension; the number always stays, so every candidate
        // of a search is a name of its own.
        if (name.toUtf8().size() > kComponentBytes) {
            // "(12).htm" takes 8 bytes, which leaves 247 for the base. Cutting by bytes is needed
            // here since the units counted above can take several bytes each.
            const int room = kComponentBytes - int((numStr + extension).toUtf8().size());
            if (room >= 0) {
                f = paths::capUtf8Bytes(f, room);
                name = f + numStr + extension;
            } else {
                // Number and extension alone pass the limit, so the base goes and the extension
                // gets the bytes the number leaves.
                f.clear();
                name = numStr + paths::capUtf8Bytes(extension, kComponentBytes - int(numStr.toUtf8().size()));
            }
        }
        return name;
    }
    GM_CATCH("TrimFile(dir As folder, f As BString, numStr As String, extension As BString) ", dir, f, numStr,
             extension)
}

// The object owns its descriptor; -1 or another negative value means it holds none.
FileSaver::HeldFolder::~HeldFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileSaver::HeldFolder::HeldFolder(HeldFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    // Without this both objects would close the same number, and the second close could hit a file
    // opened in between.
    other.fd_ = -1;
}

FileSaver::HeldFolder& FileSaver::HeldFolder::operator=(HeldFolder&& other) noexcept
{
    // Assigning an object to itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

// Finds a free name by creating it, and returns the open file together with the folder, whose
// ownership passes into the claim. The number goes before the last dot: "archive.tar.gz" is
// followed by "archive.tar(1).gz". The search starts at the number last used for this name.
FileSaver::Claim FileSaver::GetCreateableFileName(HeldFolder folder, const QString& filename)
{
    GM_TRY {
        const qsizetype dot = filename.lastIndexOf(u'.');
        QString base = dot < 0 ? filename : filename.left(dot);
        const QString extension = dot < 0 ? QString() : filename.mid(dot);
        const QString& shown = folder.path();
        // The counter is keyed on the name as it is written (cut to the
        // path and component limits): names that differ only past the cut
        // share one series, so each address tries the numbers once.
        QString writtenBase = base;
        const QString key = shown + QChar(0) + TrimFile(shown, writtenBase, QString(), extension);
        const QString source = QStringLiteral("FileSaver.GetCreateableFileName");
        for (int counter = counters_.value(key, 0);; ++counter) {
            // Counter 0 is the plain name, so the series runs "page.htm", "page(1).htm",
            // "page(2).htm".
            const QString numStr = counter > 0 ? u'(' + QString::number(counter) + u')' : QString();
            // base keeps any cut made for an earlier number, so it can get shorter as the numbers
            // grow but not longer again.
            const QString candidate = TrimFile(shown, base, numStr, extension);
            const QString path = shown + u'/' + candidate;
            const QByteArray name = encoded(candidate);
            // O_EXCL makes looking and creating one step, so two writers cannot both get the name,
            // and an existing link counts as taken. Opening relative to the descriptor stays in
            // the held folder even if its path is renamed or replaced meanwhile.
            const int fd = ::openat(folder.fd(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    0666);
            if (fd >= 0) {
                // The number just used is stored, not the next one. The following save tries it
                // again, finds it taken and moves on by one, or reuses it if the file has gone.
                counters_.insert(key, counter);
                return Claim{std::move(folder), candidate, path, fd};
            }
            // Saved before the calls below can overwrite errno.
            const int e = errno;
            // A taken name leads to the next number; other errors end the search. The second test
            // stops the counter before it would overflow.
            if (e != EEXIST || counter == std::numeric_limits<int>::max())
                raiseFileError(e, path, source);
            struct stat st {};
            // The link itself is examined, not its target, so a link to a folder is treated like a
            // file and the search goes on.
            if (::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                return Claim{std::move(folder), candidate, path, -1};  // a folder does not take the name; the write fails there
        }
    }
    GM_CATCH("FileSaver.GetCreateableFileName(folder,filename)", QString(), filename)
}

// Returns the target folder as an open descriptor with its path text. The levels to walk are what
// follows the root in the normalised text: root "/data" and folder "/data/a/b/" give "a" and "b".
// Using the descriptor from here on means that later changes to the path cannot redirect the save.
FileSaver::HeldFolder FileSaver::OpenFolder()
{
    GM_TRY {
        // The text alone: the walk below holds the folder under the root
        // by the folders themselves, which a look at their paths cannot.
        const QString built = [this] {
            GM_TRY { return folderText(); }
            GM_CATCH("FileSaver.BuildFolderPath")
        }();
        const QString root = rootPath();
        // BuildFolderPath holds the folder under the root by its text; the
        // walk holds it there by the folders themselves.
        const QString normalRoot = paths::lexicalNormal(root);
        const QString normalFolder = paths::lexicalNormal(built);
        const QStringList below = normalFolder.mid(normalRoot.size()).split(u'/', Qt::SkipEmptyParts);
        paths::SaveFolder opened = paths::openSaveFolder(root, below);
        QString shown = built;
        while (shown.endsWith(u'/'))
            shown.chop(1);
        if (opened.outside)
            throw Failure(kOutsideRoot, QStringLiteral("FileSaver.BuildFolderPath"),
                          QStringLiteral("The path '") + built + QStringLiteral("' leads to '") + opened.real
                              + QStringLiteral("', outside the root folder '") + root + QStringLiteral("'."));
        if (opened.fd < 0)
            raiseFileError(opened.error == ENOTDIR ? EEXIST : opened.error, opened.real.isEmpty() ? built : opened.real,
                           QStringLiteral("FileSaver.MakeDirectory"));
        return HeldFolder(opened.fd, shown);
    }
    GM_CATCH("FileSaver.EnsureFolderExists(FolderPath)", QString())
}

// Opens the folder before the name is claimed, because the name is created relative to it. The
// caller receives the open file in the claim and has to close it.
FileSaver::Claim FileSaver::GetCreateableFullPath()
{
    GM_TRY {
        HeldFolder folder = OpenFolder();
        return GetCreateableFileName(std::move(folder), CalcFileName());
    }
    GM_CATCH("FileSaver.GetCreateableFullPath")
}

namespace {

// Opens the claimed file for writing; an unclaimed name (a folder holds it)
// fails here with the file error.
int openClaim(int claimed, int folderFd, const QString& name, const QString& path, const QString& source)
{
    // The usual case: the file was created with the claim and is already open.
    if (claimed >= 0)
        return claimed;
    // A name held by a folder fails here with EISDIR. Had that folder vanished since the claim,
    // the file would be created now.
    const int opened =
        ::openat(folderFd, encoded(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (opened < 0) {
        const int e = errno;
        // A folder standing in the way is reported as an existing name.
        raiseFileError(e == EISDIR ? EEXIST : e, path, source);
    }
    return opened;
}

// The result of close is checked because some file systems report a failed write only then. It
// must not follow a failed writeAll, which has closed the descriptor already.
void finish(int fd, const QString& path, const QString& source)
{
    if (::close(fd) != 0)
        raiseFileError(errno, path, source);
}

}  // namespace

// Overwrite removes an existing file and then writes a new one; Append adds to an existing regular
// file; in the other cases a new, possibly numbered file is claimed. With both flags set Overwrite
// wins when the file exists. The path actually written is returned.
QString FileSaver::SaveText(const QString& text, bool Overwrite, bool Append)
{
    GM_TRY {
        const QString source = QStringLiteral("FileSaver.SaveText");
        if (Overwrite || Append) {
            // Worked out here so that an existing file can be looked for under the plain name,
            // without a number.
            const QString name = paths::capUtf8Bytes(CalcFileName(), kComponentBytes);
            const HeldFolder folder = OpenFolder();
            const QString full = folder.path() + u'/' + name;
            const QByteArray native = encoded(name);
            struct stat st {};
            // Looks at the entry itself: for a link, Overwrite removes the link and leaves its
            // target alone.
            const bool exists = ::fstatat(folder.fd(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (Overwrite && exists && !S_ISDIR(st.st_mode)) {
                // Removing a file asks for rights on the folder, not on the file, so a
                // write-protected file would vanish without this test.
                if (S_ISREG(st.st_mode) && ::faccessat(folder.fd(), native.constData(), W_OK, 0) != 0)
                    raiseFileError(EACCES, full, source);
                if (::unlinkat(folder.fd(), native.constData(), 0) != 0)
                    raiseFileError(errno, full, source);
                // If "page.htm" had reached number 2, the search would start there and write
                // "page(3).htm" although "page.htm" has just become free. Starting from 0 again
                // finds it.
                counters_.clear();  // a name of a series may be free again
            } else if (Append && exists && S_ISREG(st.st_mode)) {
                // There is no O_CREAT, so a file that disappeared since the look raises an error,
                // and O_NOFOLLOW refuses a link put in its place.
                const int fd = ::openat(folder.fd(), native.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    raiseFileError(errno, full, source);
                writeAll(fd, toAnsi(text), full, source);
                finish(fd, full, source);
                // Returns here, as falling through would claim a second, numbered file.
                return full;
            }
        }
        const Claim claim = GetCreateableFullPath();
        const int fd = openClaim(claim.fd, claim.folder.fd(), claim.name, claim.path, source);
        writeAll(fd, utf16le(text, true), claim.path, source);
        finish(fd, claim.path, source);
        return claim.path;
    }
    GM_CATCH("FileSaver.SaveText(text,Overwrite)", text, Overwrite)
}

// Rewinds the stream and reads it whole into memory, so the result does not depend on where the
// caller left the position. It goes to a newly claimed file and leaves existing ones alone. A null
// stream raises runtime error 91.
QString FileSaver::SaveStream(const std::shared_ptr<ByteStream>& oStream)
{
    GM_TRY {
        if (!oStream)
            raiseRuntime(91);
        const QString source = QStringLiteral("FileSaver.SaveStream");
        oStream->setPosition(0);
        const QByteArray bytes = oStream->read(oStream->size());
        const Claim claim = GetCreateableFullPath();
        const int fd = openClaim(claim.fd, claim.folder.fd(), claim.name, claim.path, source);
        writeAll(fd, bytes, claim.path, source);
        finish(fd, claim.path, source);
        return claim.path;
    }
    GM_CATCH("FileSaver.SaveStream(oStream)")
}

bool FileSaver::isLocalPath(const QString& address)
{
    const QString text = address.trimmed();
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return true;
    // Two leading slashes start an address with a host, as in "//host/a", so they do not count as
    // a local path.
    return text.startsWith(u'/') && !text.startsWith(QLatin1String("//"));
}

// Copies in blocks into a newly claimed file, so neither the source nor an earlier copy is
// overwritten. The source is opened and examined before a name is claimed; a missing source
// therefore leaves no empty file behind.
QString FileSaver::CopyFile(const QString& SrcFile)
{
    GM_TRY {
        const QString source = QStringLiteral("FileSaver.CopyFile");
        QString from = SrcFile;
        if (from.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(from);
            if (url.isValid() && (url.host().isEmpty() || url.host().compare(QLatin1String("localhost"),
                                                                                Qt::CaseInsensitive) == 0))
                from = url.path(QUrl::FullyDecoded);
        }
        // Non-blocking, so a pipe without a writer cannot hold the open;
        // only a regular file has an end to copy up to.
        const int in = ::open(encoded(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            raiseFileError(errno, from, source);
        struct stat st {};
        if (::fstat(in, &st) != 0) {
            // close may change errno, so the reason is kept first.
            const int e = errno;
            ::close(in);
            raiseFileError(e, from, source);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(in);
            // A folder gets its own error; pipes, devices and the like are reported as an invalid
            // argument.
            raiseFileError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, from, source);
        }
        Claim claim;
        try {
            claim = GetCreateableFullPath();
        } catch (...) {
            ::close(in);
            // The source is a bare descriptor with no owner to close it, so each way out of this
            // method has to do so.
            throw;
        }
        int out = -1;
        try {
            out = openClaim(claim.fd, claim.folder.fd(), claim.name, claim.path, source);
        } catch (...) {
            ::close(in);
            throw;
        }
        char buffer[65536];
        bool wroteAny = false;
        for (;;) {
            // A block of up to 64 KiB; 0 bytes mean the end of the file.
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                // Interrupted before anything was read, so the same read is tried again.
                if (errno == EINTR)
                    continue;
                const int e = errno;
                ::close(in);
                ::close(out);
                // If the first read already fails, the file created by the claim is still empty
                // and is removed. Once a block has been written, the partial copy stays.
                if (!wroteAny)
                    ::unlinkat(claim.folder.fd(), encoded(claim.name).constData(), 0);
                raiseFileError(e, from, source);
            }
            try {
                // The array wraps the buffer without copying, which is sound because writeAll has
                // finished with it before the next read. When it raises, it has closed the output
                // itself, so the handler closes just the source.
                writeAll(out, QByteArray::fromRawData(buffer, n), claim.path, source);
            } catch (...) {
                ::close(in);
                throw;
            }
            wroteAny = true;
        }
        ::close(in);
        finish(out, claim.path, source);
        return claim.path;
    }
    GM_CATCH("FileSaver.CopyFile(SrcFile)", SrcFile)
}

// Acts on the root set for this saver and does not fall back to the default folder: with no root
// set, nothing is emptied. A refusal is raised as an error with its reason. After success the
// numbering starts afresh, as the names are free again.
void FileSaver::ClearRootFolder()
{
    GM_TRY {
        QString root = normalisedRoot(rootFolder_->ToString());
        if (root.isEmpty())
            return;
        root.replace(u'\\', u'/');
        // The folder emptied is the one the root names when it is opened,
        // through that open folder: a spelling through links or "."/"..",
        // or a folder swapped for a link meanwhile, cannot lead the walk
        // elsewhere.
        if (const auto reason = paths::clearFolder(root, QStringLiteral("FileSaver.ClearFolder")))
            throw Failure(kClearRefused, QStringLiteral("FileSaver.ClearRootFolder"),
                          QStringLiteral("The root folder '") + root + QStringLiteral("' was not emptied: it is ")
                              + *reason + u'.');
        counters_.clear();
    }
    GM_CATCH("FileSaver.ClearRootFolder")
}

// A missing path, or one that is no folder, is passed over without an error.
void FileSaver::ClearFolder(const QString& FolderPath)
{
    GM_TRY {
        if (!isFolder(FolderPath))
            return;
        // Never through a link, never into another file system.
        paths::emptyFolder(FolderPath, QStringLiteral("FileSaver.ClearFolder"));
    }
    GM_CATCH("FileSaver.ClearFolder(FolderPath)", FolderPath)
}

// ---- Settings text ----

QString FileSaver::Serialize(const QString&)
{
    // Writes the five templates and ignores the list passed in. The source address, the document
    // id and the task are not part of the text, so they have to be set again after a Deserialize.
    GM_TRY {
        QString out = QStringLiteral("<FileSaver>");
        const std::pair<const char*, std::shared_ptr<BString>> children[] = {
            {"DocFolder", docFolder_}, {"FileName", fileName_}, {"JobFolder", jobFolder_},
            {"RootFolder", rootFolder_}, {"TaskFolder", taskFolder_}};
        for (const auto& [name, tmpl] : children)
            out += u'<' + QLatin1String(name) + QLatin1String(" value=\"") + xmlAttribute(tmpl->ToString())
                   + QLatin1String("\"/>");
        return out + QStringLiteral("</FileSaver>");
    }
    GM_CATCH("FileSaver.ISerializable_Serialize")
}

// Fills the existing template objects from the child elements. A template without an element keeps
// its value, and an element with an unknown name is ignored. The name of the outer element is not
// tested.
void FileSaver::Deserialize(const QString& xml)
{
    GM_TRY {
        QDomDocument doc;
        try {
            doc = XmlDom::load(xml);
        } catch (const Failure&) {
            return;  // not XML: every template keeps its value
        }
        for (QDomNode node = doc.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
            // A comment, loose text or an element without the value attribute raises runtime error
            // 91. The templates read before it have then already been changed.
            if (!node.isElement() || !node.toElement().hasAttribute(QStringLiteral("value")))
                raiseRuntime(91);
            const QString value = node.toElement().attribute(QStringLiteral("value"));
            const QString name = node.nodeName();
            if (name == QLatin1String("DocFolder"))
                docFolder_->setValue(Variant(value));
            else if (name == QLatin1String("FileName"))
                fileName_->setValue(Variant(value));
            else if (name == QLatin1String("JobFolder"))
                jobFolder_->setValue(Variant(value));
            else if (name == QLatin1String("RootFolder"))
                rootFolder_->setValue(Variant(value));
            else if (name == QLatin1String("TaskFolder"))
                taskFolder_->setValue(Variant(value));
        }
    }
    GM_CATCH("FileSaver.ISerializable_Deserialize(xml)", xml)
}

// The folder from the option, or the system's temporary folder when the option is blank. The
// result ends in "/", so a file name can be appended directly: "\out\text" gives "/out/text/". The
// folder is not created here.
QString FileSaver::StringFileCreateFolder()
{
    GM_TRY {
        Settings settings;
        const Variant option = settings.GetOption(QStringLiteral("StringFileCreatePath"));
        QString folder = option.isEmpty() ? QString() : option.toString();
        if (folder.trimmed().isEmpty())
            return QDir::tempPath() + u'/';
        folder.replace(u'\\', u'/');
        if (!folder.endsWith(u'/'))
            folder += u'/';
        return folder;
    }
    GM_CATCH("FileSaver.StringFileCreateFolder")
}
