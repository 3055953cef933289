/*
 * Moves datapages and job packages between the rules database and ZIP archives. An export runs a
 * package into a workbook in a private temporary folder and zips it last; an import goes through
 * openDatapage, stageDatapage, replaceDatapage and placeTemplate in that order, handing one
 * DatapageArchive along. Checking comes before staging, the overwrite question comes after staging
 * has committed, and template files are placed after the rules rows are committed. ImportPkg runs
 * the same four steps for the datapage archives inside a package, under one shared budget and one
 * outer transaction. The page factory and the zip limits are process-wide statics, while the
 * connection and its string belong to the object.
 */
#include "impexp/CImportExport.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include "errors/ExceptionHandler.h"
#include "impexp/ArchiveCheck.h"
#include "impexp/Export.h"
#include "impexp/Import.h"
#include "impexp/ImpExpErrors.h"
#include "impexp/ExportPkg.h"
#include "impexp/ImportPkg.h"
#include "impexp/ImportPkgStage.h"
#include "impexp/ImportStage.h"
#include "platform/data/StoreResolver.h"
#include "platform/data/WriteTransaction.h"
#include "platform/paths/Paths.h"
#include "impexp/UiDataPageFactory.h"
#include "platform/transform/Package.h"
#include "shared/download/FileSaver.h"
#include "shared/rulesdb/CConnectionString.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/DictionaryUtils.h"

namespace {

std::shared_ptr<IUiDataPageFactory>& factory()
{
    // Created on first use and shared by all CImportExport objects, so a factory set once serves
    // later imports and exports too.
    static std::shared_ptr<IUiDataPageFactory> f = std::make_shared<UiDataPageFactory>();
    return f;
}

zipfile::Limits& zipLimits()
{
    // Import and ImportPkg read these limits when they build their Budget, so set them before the
    // import starts.
    static zipfile::Limits l;
    return l;
}

void trace(const QString& line)
{
    DictionaryUtils::Trace(line, QStringLiteral("ImportExport"));
}

// The file part and folder part of a stored path, which may use either separator.
QString filePart(const QString& path)
{
    // lastIndexOf gives -1 when a separator is absent, so max picks whichever separator comes
    // last. "C:\T\page.htm" gives 4 and the name starts at 5; a bare "page.htm" gives -1, and
    // mid(0) returns it whole.
    const qsizetype at = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(at + 1);
}

QString folderPart(const QString& path)
{
    const qsizetype at = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // A bare file name has no folder, and a file directly under "/" yields an empty one as well;
    // templateFileOf then turns to the template folder.
    return at < 0 ? QString() : path.left(at);
}

// Copies source into folder/name through a temporary file renamed into
// place, never over a symlink or a folder, and over an existing file only
// when replace is true. False (with a trace line) when something else stands
// there or the copy fails.
bool placeFile(const QString& source, const QString& folder, const QString& name, bool replace)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(name);
    const QFileInfo existing(target);
    // The link test stands on its own because exists() follows links and answers false for a link
    // whose target is gone.
    if (existing.isSymLink() || (existing.exists() && !existing.isFile())) {
        trace(QStringLiteral("The template %1 was not placed: something other than a file stands there.").arg(target));
        return false;
    }
    // The temporary file sits in the target folder itself, since a rename works only within one
    // file system. A random value of 48879 for "page.htm" gives ".page.htm.0000beef.tmp".
    const QString temp = QDir(folder).filePath(QStringLiteral(".%1.%2.tmp").arg(name).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    QFile in(source);
    // O_EXCL makes the open fail when the name is already taken, so no existing file is truncated
    // or written through a link.
    const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && in.open(QIODevice::ReadOnly);
    if (ok) {
        const QByteArray bytes = in.readAll();
        qsizetype done = 0;
        // write may accept fewer bytes than offered, so the loop resumes at done until the whole
        // content is out. An empty template skips the loop and still counts as written.
        while (ok && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    // The descriptor is closed even after a failed write, which is why the close stands before "&&
    // ok". Its result counts because some file systems report a write error only at close.
    if (fd >= 0)
        ok = (::close(fd) == 0) && ok;
    if (ok) {
        const QByteArray from = QFile::encodeName(temp);
        const QByteArray to = QFile::encodeName(target);
        // rename swaps the complete new file in as one step, so a reader of the target sees either
        // the old template or the new one, not a part.
        if (replace) {
            ok = ::rename(from.constData(), to.constData()) == 0;
        } else {
            // RENAME_NOREPLACE leaves the decision to the kernel: a file that appeared after the
            // check at the top makes this fail instead of being overwritten.
            ok = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
            if (!ok && (errno == EINVAL || errno == ENOSYS))  // a file system without it: a hard link never replaces
                ok = ::link(from.constData(), to.constData()) == 0;
        }
    }
    if (!ok) {
        ::unlink(QFile::encodeName(temp).constData());
        trace(QStringLiteral("The template %1 could not be placed.").arg(target));
    }
    return ok;
}

// name with "(n)" before its extension (the last '.'), as the file saver
// numbers a taken name: "page.htm" gives "page(1).htm", "readme" gives "readme(1)".
QString numberedName(const QString& folder, const QString& name, int n)
{
    // Splitting at the last dot keeps inner dots in the base: "a.b.htm" gives "a.b" and ".htm".
    // The extension carries its own dot, so the number fits between the two parts.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot < 0 ? name : name.left(dot);
    return FileSaver::TrimFile(folder, base, QStringLiteral("(%1)").arg(n), dot < 0 ? QString() : name.mid(dot));
}

}  // namespace

CImportExport::CImportExport()
{
    // The store kind is settled from the connection string before open, so an unsuitable store is
    // refused without a connection. m_CnStr is kept because the login values for the packages are
    // read from it later.
    GM_TRY {
        m_CnStr = CConnectionString().GetCnStr();
        const db::StoreKind kind = db::StoreResolver::resolve(m_CnStr).kind;
        if (kind != db::StoreKind::OwnServer && kind != db::StoreKind::SqliteFile)
            throw Failure(impexp::err::kNotOwnServer, QStringLiteral("Import/Export"),
                          QStringLiteral("Import and export need the rules database on the system's own server."));
        m_Cn.open(m_CnStr);
    } GM_CATCH("CImportExport.Class_Initialize")
}

CImportExport::~CImportExport() = default;

std::shared_ptr<IUiDataPageFactory> CImportExport::setUiDataPageFactory(std::shared_ptr<IUiDataPageFactory> f)
{
    // After the swap f holds the previous factory, which goes back to the caller so it can be
    // restored. Passing null is possible and makes newUiDataPage raise 91.
    std::swap(factory(), f);
    return f;
}

void CImportExport::setZipLimits(zipfile::Limits limits)
{
    zipLimits() = limits;
}

std::unique_ptr<IUiDataPage> CImportExport::newUiDataPage()
{
    if (!factory())
        throw Failure::runtime(91, QStringLiteral("CImportExport"));
    return factory()->create();
}

QString CImportExport::GetParameter(const QString& sParam, const QString& sConnectString, const QString& sEndDelimiter)
{
    GM_TRY {
        return modConnectionString::GetParameter(sParam, sConnectString, sEndDelimiter);
    } GM_CATCH("CImportExport.GetParameter(sParam,sConnectString,sEndDelimiter)", sParam, sConnectString, sEndDelimiter)
}

QString CImportExport::Password()
{
    // Parsed from m_CnStr on each call, with ";" ending the value. The three accessors below
    // differ only in their key, and the four results together form the Login handed to the
    // packages.
    GM_TRY { return GetParameter(QStringLiteral("Password"), m_CnStr, QStringLiteral(";")); } GM_CATCH("CImportExport.Password")
}

QString CImportExport::User()
{
    GM_TRY { return GetParameter(QStringLiteral("User ID"), m_CnStr, QStringLiteral(";")); } GM_CATCH("CImportExport.User")
}

QString CImportExport::InitialCatalog()
{
    GM_TRY { return GetParameter(QStringLiteral("Initial Catalog"), m_CnStr, QStringLiteral(";")); } GM_CATCH("CImportExport.InitialCatalog")
}

QString CImportExport::DataSource()
{
    GM_TRY { return GetParameter(QStringLiteral("Data Source"), m_CnStr, QStringLiteral(";")); } GM_CATCH("CImportExport.DataSource")
}

QString CImportExport::templateFolder()
{
    QString folder = Settings().GetOption(QStringLiteral("TemplatePath")).toString();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The size test keeps a lone "/" from being stripped to an empty string. Otherwise the result
    // has no trailing slash, as replaceDatapage adds its own before the file name.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // An unset or relative option falls back to Templates under the data root. A drive path such
    // as "C:\Templates\" has become "C:/Templates" by now, which is not absolute on Linux, so it
    // falls back as well.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        folder = paths::dataRoot() + QStringLiteral("/Templates");
    return folder;
}

QString CImportExport::templateFileOf(const QString& storedPath)
{
    const QString name = filePart(storedPath);
    if (name.isEmpty())
        return QString();
    QString folder = folderPart(storedPath);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A stored folder may come from another machine. With "D:\old\page.htm" and no folder "D:/old"
    // here, the result is page.htm in the template folder. Whether the file exists is left to the
    // callers.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = templateFolder();
    // The cleaned form matters because replaceDatapage compares these paths as plain strings;
    // "/t/./page.htm" and "/t/page.htm" must come out equal.
    return QDir::cleanPath(QDir(folder).filePath(name));
}

// The state of one archive on its way through an import. openDatapage fills the file, workbook,
// staged and templateFile members; replaceDatapage settles the template name, whether it may
// replace, and the imported id; placeTemplate reads the outcome. It is moved, not copied, because
// it owns the open zip.
struct CImportExport::DatapageArchive {
    QString file;
    std::unique_ptr<zipfile::Archive> zip;
    QString workbook;
    ArchiveCheck::Datapage staged;
    QString templateFile;  // the template extracted into the private folder, "" when none
    QString templateName;  // the name it is placed under
    bool replacesTemplate = false;  // the name is this datapage's own template already
    QString importedId;
    // Set by ImportPkg when a receiver declines this one datapage; its existing rows and template
    // then stay as they are while the rest of the package goes on.
    bool skipped = false;
};

void CImportExport::exportDatapage(const QString& DatapageID, const QString& FileName, const QString& privateDir)
{
    const PackageConnections::Login login{User(), Password(), InitialCatalog(), DataSource()};
    // A folder of its own per datapage keeps equal file names apart when ExportPkg exports several
    // into one private folder. It is removed on return, by which time the archive has been
    // written.
    QTemporaryDir own(privateDir + QStringLiteral("/dp-XXXXXX"));
    // The full archive name is kept in front, so "a.zip" holds a workbook called "a.zip.XLS".
    const QString workbook = QDir(own.path()).filePath(QFileInfo(FileName).fileName() + QStringLiteral(".XLS"));
    ::Export().run(DatapageID, workbook, login);
    QStringList files{workbook};

    std::unique_ptr<IUiDataPage> page = newUiDataPage();
    page->Load(DatapageID);
    const QString file = templateFileOf(page->TemplatePath());
    if (!file.isEmpty()) {
        const QString name = QFileInfo(file).fileName();
        // A template whose name equals the workbook's, ignoring case, is left out, as the archive
        // would otherwise hold two entries of one name. A missing template does not fail the
        // export.
        if (QFileInfo(file).isFile() && name.compare(QFileInfo(workbook).fileName(), Qt::CaseInsensitive) != 0)
            files << file;
        else
            trace(QStringLiteral("The template %1 of datapage %2 was not found; the archive holds the workbook only.").arg(file, DatapageID));
    }
    // Comes last, so a failure in the package run or the page load raises before FileName is
    // touched.
    zipfile::create(FileName, files);
}

bool CImportExport::Export(const QString& DatapageID, const QString& FileName)
{
    GM_TRY {
        if (QFileInfo::exists(FileName)) {
            // Starts as false, so without a connected receiver the existing archive is replaced
            // unasked.
            bool Cancel = false;
            emit ExportOverwrite(FileName, Cancel);
            if (Cancel)
                return false;
        }
        std::unique_ptr<QTemporaryDir> temp = paths::privateTempDir();
        exportDatapage(DatapageID, FileName, temp->path());
        return true;
    } GM_CATCH("CImportExport.Export(DatapageID,FileName)", DatapageID, FileName)
}

CImportExport::DatapageArchive CImportExport::openDatapage(const QString& FileName, const QString& privateDir,
                                                           const QString& source, const QString& text,
                                                           zipfile::Budget& budget)
{
    DatapageArchive a;
    a.file = FileName;
    try {
        a.zip = std::make_unique<zipfile::Archive>(FileName, budget);
        const auto found = a.zip->list(QStringLiteral("*.xls"));
        for (const QString& bad : a.zip->rejected())
            trace(QStringLiteral("The archive %1 holds an entry that is not a plain file name: %2").arg(FileName, bad));
        if (found.empty())
            throw Failure(impexp::err::kCorrupt, source, text);
        // Only the first workbook listed is used; further matches stay unread.
        a.workbook = a.zip->extract(found.front().name, privateDir);
    } catch (const Failure& f) {
        // The empty-archive failure thrown just above passes through here too and gets no trace
        // line. For other failures the real reason goes to the trace, because the caller sees just
        // its own source and text.
        if (f.number() != impexp::err::kCorrupt)
            trace(QStringLiteral("The archive %1 cannot be read: %2").arg(FileName, f.description()));
        throw Failure(impexp::err::kCorrupt, source, text);
    }
    // Must precede extractTemplate, which takes the template's name from the checked workbook.
    a.staged = ArchiveCheck::checkDatapage(a.workbook, m_Cn, FileName, source, text);
    extractTemplate(a, privateDir, budget, source, text);
    return a;
}

void CImportExport::extractTemplate(DatapageArchive& a, const QString& privateDir, const zipfile::Budget& budget,
                                    const QString& source, const QString& text)
{
    const QString name = a.staged.templateFileName;
    if (name.isEmpty())
        return;
    for (const auto& e : a.zip->list(name)) {
        // list takes a pattern, so the exact comparison drops entries that merely match it. Once
        // one copy is out, later entries are passed over; after a failed extraction the next entry
        // of that name gets its turn.
        if (e.name.compare(name, Qt::CaseInsensitive) != 0 || !a.templateFile.isEmpty())
            continue;
        try {
            QTemporaryDir own(privateDir + QStringLiteral("/tpl-XXXXXX"));
            // The folder object dies at the end of this block, but placeTemplate needs the file
            // much later, so it has to stay under privateDir.
            own.setAutoRemove(false);
            a.templateFile = a.zip->extract(e.name, own.path());
        } catch (const Failure& f) {
            trace(QStringLiteral("The template %1 of %2 cannot be extracted: %3").arg(name, a.file, f.description()));
            // Past the import's budget the whole archive is refused, before anything is written.
            if (budget.spent())
                throw Failure(impexp::err::kCorrupt, source, text);
        }
    }
    if (a.templateFile.isEmpty())
        trace(QStringLiteral("The archive %1 holds no template %2.").arg(a.file, name));
}

bool CImportExport::stageDatapage(DatapageArchive& a)
{
    const PackageConnections::Login login{User(), Password(), InitialCatalog(), DataSource()};
    {
        // Staging commits in its own short transaction, so no write lock of this connection is
        // held while a receiver waits for the user's answer.
        db::WriteTransaction tx(m_Cn);
        ImportStage().Import(a.workbook, login.user, login.password, login.catalog, login.dataSource);
        tx.commit();
    }
    db::Recordset existing = m_Cn.execute(
        QStringLiteral("SELECT datapages.datapage_id, datapages.display_name FROM datapages WHERE datapages.datapage_id = ?"),
        {Variant(a.staged.datapageId)});
    // A datapage id not yet in the rules database raises no question and goes straight on. A null
    // display name is passed to the receiver as an empty string.
    if (existing.recordCount() > 0) {
        existing.moveFirst();
        bool Cancel = false;
        emit ImportOverwrite(existing.value(1).isNull() ? QString() : existing.value(1).toString(), Cancel);
        if (Cancel)
            return false;
    }
    return true;
}

void CImportExport::replaceDatapage(DatapageArchive& a, const QString& folder)
{
    const PackageConnections::Login login{User(), Password(), InitialCatalog(), DataSource()};
    db::WriteTransaction tx(m_Cn);
    // The templates of every other datapage, and this one's own, which the
    // overwrite question allows to replace.
    QSet<QString> others;
    QString own;
    // Read before the package runs, so own is the template path from before the import. ImportPkg
    // places files only after its commit, so for a name taken earlier in the same package the
    // stored paths can tell and the disk cannot.
    db::Recordset stored = m_Cn.execute(QStringLiteral("SELECT datapage_id, template_path FROM ui_datapages WHERE template_path IS NOT NULL"));
    if (stored.recordCount() > 0) {
        for (stored.moveFirst(); !stored.eof(); stored.moveNext()) {
            const QString file = templateFileOf(stored.value(1).toString());
            if (stored.value(0).toString() == a.staged.datapageId)
                own = file;
            else if (!file.isEmpty())
                others.insert(file);
        }
    }
    ::Import().run(a.workbook, login);
    std::unique_ptr<IUiDataPage> page = newUiDataPage();
    page->Load(a.staged.datapageId);
    const QString wanted = page->TemplateFileName();
    a.templateName = wanted;
    a.replacesTemplate = false;
    if (!wanted.isEmpty()) {
        // A name that another datapage's template or a foreign file holds gets the next free number.
        for (int n = 1;; ++n) {
            // The first pass tries the wanted name itself, and numbers are built from wanted, not
            // from the previous try. If another datapage holds page.htm and page(1).htm exists on
            // disk, the passes test page.htm, page(1).htm and page(2).htm, and the last is taken.
            const QString path = QDir::cleanPath(QDir(folder).filePath(a.templateName));
            const QFileInfo there(path);
            // Its own former template may be replaced, also when that is a numbered name reached
            // in a later pass. If another datapage shares the file, it counts as taken and the
            // search goes on.
            if (path == own && !others.contains(path)) {
                a.replacesTemplate = true;
                break;
            }
            if (!others.contains(path) && !there.exists() && !there.isSymLink())
                break;
            a.templateName = numberedName(folder, wanted, n);
        }
        if (a.templateName != wanted)
            page->setTemplateFileName(a.templateName);
    }
    // Without a template this path ends in "/", which templateFileOf reads as no file at all.
    page->setTemplatePath(folder + QLatin1Char('/') + a.templateName);
    page->Save();
    // Kept in the archive's state for now; callers copy it to ImportedDPageId only after their
    // commit.
    a.importedId = page->DatapageId();
    tx.commit();
}

void CImportExport::placeTemplate(DatapageArchive& a, const QString& folder)
{
    if (a.templateName.isEmpty() || a.templateFile.isEmpty())
        return;
    // The result is ignored on purpose of order: the rows are already committed, so a file that
    // cannot be placed leaves a trace line and the import still counts as done.
    placeFile(a.templateFile, folder, a.templateName, a.replacesTemplate);
}

bool CImportExport::Import(const QString& FileName)
{
    // Cancel and success both return false, so ImportedDPageId is what tells them apart: a cancel
    // or a failure leaves its earlier value. The private folder is declared before the archive
    // state and therefore outlives the open zip inside it.
    GM_TRY {
        if (!QFileInfo(FileName).isFile())
            throw Failure(impexp::err::kFileMissing, impexp::err::kImportSource, impexp::err::kMissingText);
        std::unique_ptr<QTemporaryDir> temp = paths::privateTempDir();
        zipfile::Budget budget(zipLimits());
        DatapageArchive a =
            openDatapage(FileName, temp->path(), impexp::err::kImportSource, impexp::err::kCorruptDatapage, budget);
        if (!stageDatapage(a))
            return false;
        const QString folder = templateFolder();
        replaceDatapage(a, folder);
        placeTemplate(a, folder);
        ImportedDPageId = a.importedId;
        return false;
    } GM_CATCH("CImportExport.Import(FileName)", FileName)
}

bool CImportExport::ExportPkg(const QString& sJobId, const QString& FileName)
{
    GM_TRY {
        if (QFileInfo::exists(FileName)) {
            bool Cancel = false;
            emit ExportPkgOverwrite(FileName, Cancel);
            if (Cancel)
                return false;
        }
        const PackageConnections::Login login{User(), Password(), InitialCatalog(), DataSource()};
        std::unique_ptr<QTemporaryDir> temp = paths::privateTempDir();
        const QString workbook = QDir(temp->path()).filePath(QFileInfo(FileName).fileName() + QStringLiteral(".XLS"));
        const JobPackages::Failures failures = ::ExportPkg::run(sJobId, workbook, login);
        QStringList files;
        if (failures.empty()) {
            // Reached only when the job workbook was written without failures. DISTINCT exports a
            // datapage once however many tasks use it.
            db::Recordset ids = m_Cn.execute(QStringLiteral("SELECT DISTINCT datapage_id FROM tasks WHERE job_id = ?"), {Variant(sJobId)});
            if (ids.recordCount() > 0) {
                for (ids.moveFirst(); !ids.eof(); ids.moveNext()) {
                    const Variant id = ids.value(0);
                    // Tasks without a datapage yield a null or empty id, which has nothing to
                    // export.
                    if (id.isNull() || id.toString().isEmpty())
                        continue;
                    const QString name = id.toString() + QStringLiteral(".dtp");
                    // The id becomes a file name in the temporary folder and an entry name in the
                    // package, so an id that is not a plain name fails the export here.
                    if (!zipfile::isPlainBaseName(name))
                        throw Failure(impexp::err::kExportFailed, QStringLiteral("Import/Export: ExportPkg"),
                                      QStringLiteral("The datapage id %1 cannot name an archive entry.").arg(id.toString()));
                    const QString target = QDir(temp->path()).filePath(name);
                    // Calls exportDatapage rather than Export, so no overwrite question is raised
                    // for these inner archives.
                    GM_TRY {
                        exportDatapage(id.toString(), target, temp->path());
                    } GM_CATCH("CImportExport.Export(DatapageID,FileName)", id.toString(), target)
                    files << target;
                }
            }
        }
        files << workbook;
        if (!failures.empty()) {
            // Step failures come back as a list instead of an exception. Raising here stops before
            // zipfile::create, so an existing package file stays untouched.
            transform::tracePackageFailures(failures, prompt::Prompter::required(QStringLiteral("CImportExport")));
            throw Failure(impexp::err::kExportFailed, QStringLiteral("Import/Export: ExportPkg"),
                          QStringLiteral("Could not export the Package file.  One or more of its steps failed."));
        }
        zipfile::create(FileName, files);
        return false;
    } GM_CATCH("CImportExport.ExportPkg(sJobId,FileName)", sJobId, FileName)
}

bool CImportExport::ImportPkg(const QString& FileName)
{
    // Both phases rely on files extracted up front. In phase B the old job's rows go children
    // first, because the document locations are found through the tasks and could not be matched
    // once those were deleted.
    GM_TRY {
        const QString& source = impexp::err::kImportPkgSource;
        const QString& text = impexp::err::kCorruptPackage;
        if (!QFileInfo(FileName).isFile())
            throw Failure(impexp::err::kFileMissing, source, impexp::err::kMissingText);
        const PackageConnections::Login login{User(), Password(), InitialCatalog(), DataSource()};
        std::unique_ptr<QTemporaryDir> temp = paths::privateTempDir();

        // Extract and validate everything before anything is asked or written.
        // One budget for the package and every datapage archive inside it.
        zipfile::Budget budget(zipLimits());
        QString jobBook;
        QStringList datapageFiles;
        try {
            zipfile::Archive zip(FileName, budget);
            const auto entries = zip.list(QStringLiteral("*.xls | *.dtp"));
            for (const QString& bad : zip.rejected())
                trace(QStringLiteral("The package %1 holds an entry that is not a plain file name: %2").arg(FileName, bad));
            for (const auto& e : entries) {
                const QString path = zip.extract(e.name, temp->path());
                // Case is ignored because the exports write ".XLS". If several workbooks are
                // listed, the last one becomes the job workbook.
                if (e.name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
                    jobBook = path;
                else
                    datapageFiles << path;
            }
        } catch (const Failure& f) {
            trace(QStringLiteral("The package %1 cannot be read: %2").arg(FileName, f.description()));
            throw Failure(impexp::err::kCorrupt, source, text);
        }
        if (jobBook.isEmpty())
            throw Failure(impexp::err::kCorrupt, source, text);
        const ArchiveCheck::Job job = ArchiveCheck::checkJob(jobBook, m_Cn, FileName, source, text);
        std::vector<DatapageArchive> datapages;
        for (const QString& path : datapageFiles) {
            // Inner archives may hold files of equal names, so each gets its own folder. It is
            // kept beyond this loop, since the phases below still read the workbooks and
            // templates.
            QTemporaryDir own(temp->path() + QStringLiteral("/dp-XXXXXX"));
            own.setAutoRemove(false);
            GM_TRY {
                datapages.push_back(openDatapage(path, own.path(), source, text, budget));
            } GM_CATCH("CImportExport.Import(FileName)", path)
        }

        // Phase A: stage the job, then ask.
        JobPackages::Failures staged;
        {
            db::WriteTransaction tx(m_Cn);
            staged = ImportPkgStage::run(jobBook, login);
            tx.commit();
        }
        if (!staged.empty())
            transform::tracePackageFailures(staged, prompt::Prompter::required(QStringLiteral("CImportExport")));
        db::Recordset existing = m_Cn.execute(QStringLiteral("SELECT job_id, job_name FROM jobs WHERE job_id = ?"), {Variant(job.jobId)});
        if (existing.recordCount() > 0) {
            existing.moveFirst();
            // A cancel here ends the whole package import before any datapage is staged.
            bool Cancel = false;
            emit ImportPkgOverwrite(existing.value(1).toString(), Cancel);
            if (Cancel)
                return false;
        }
        for (DatapageArchive& a : datapages) {
            // Here a cancel skips just this datapage, and the job and the others are still
            // imported.
            GM_TRY {
                a.skipped = !stageDatapage(a);
            } GM_CATCH("CImportExport.Import(FileName)", a.file)
        }

        // Phase B: one transaction for the job and its datapages.
        const QString folder = templateFolder();
        JobPackages::Failures loaded;
        {
            db::WriteTransaction tx(m_Cn);
            const std::vector<Variant> id{Variant(job.jobId)};
            m_Cn.executeNonQuery(QStringLiteral("DELETE FROM task_doc_locations WHERE task_id IN (SELECT task_id FROM tasks WHERE job_id = ?)"), id);
            m_Cn.executeNonQuery(QStringLiteral("DELETE FROM tasks WHERE job_id = ?"), id);
            m_Cn.executeNonQuery(QStringLiteral("DELETE FROM jobs WHERE job_id = ?"), id);
            for (DatapageArchive& a : datapages) {
                if (a.skipped)
                    continue;
                GM_TRY {
                    replaceDatapage(a, folder);
                } GM_CATCH("CImportExport.Import(FileName)", a.file)
            }
            loaded = ImportPkg::run(jobBook, login);
            m_Cn.executeNonQuery(QStringLiteral("DROP TABLE IF EXISTS \"temp_jobs\""));
            if (loaded.empty())
                tx.commit();
        }
        if (!loaded.empty()) {
            // The transaction has ended without a commit at this point, so the deletes and loads
            // do not stand, and the raise comes before any template is placed.
            transform::tracePackageFailures(loaded, prompt::Prompter::required(QStringLiteral("CImportExport")));
            throw Failure(impexp::err::kCorrupt, source, text);
        }
        for (DatapageArchive& a : datapages) {
            if (a.skipped)
                continue;
            placeTemplate(a, folder);
            // Ends up as the id of the last datapage that was not skipped; if all were skipped,
            // the earlier value remains.
            ImportedDPageId = a.importedId;
        }
        return false;
    } GM_CATCH("CImportExport.ImportPkg(FileName)", FileName)
}
