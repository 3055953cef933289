#include "impexp/CImportExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "errors/ExceptionHandler.h"
#include "impexp/ArchiveCheck.h"
#include "impexp/Export.h"
#include "impexp/Import.h"
#include "impexp/ImpExpErrors.h"
#include "impexp/ImportStage.h"
#include "platform/data/StoreResolver.h"
#include "platform/data/WriteTransaction.h"
#include "platform/paths/Paths.h"
#include "shared/rulesdb/CConnectionString.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/DictionaryUtils.h"

namespace {

std::shared_ptr<IUiDataPageFactory>& factory()
{
    static std::shared_ptr<IUiDataPageFactory> f;
    return f;
}

zipfile::Limits& zipLimits()
{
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
    const qsizetype at = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(at + 1);
}

QString folderPart(const QString& path)
{
    const qsizetype at = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return at < 0 ? QString() : path.left(at);
}

[[noreturn]] void corrupt()
{
    throw Failure(impexp::err::kCorrupt, impexp::err::kImportSource, impexp::err::kCorruptDatapage);
}

// Copies source into folder/name through a temporary file renamed into
// place, never over a symlink or a folder. False (with a trace line) when
// something else stands there or the copy fails.
bool placeFile(const QString& source, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(name);
    const QFileInfo existing(target);
    if (existing.isSymLink() || (existing.exists() && !existing.isFile())) {
        trace(QStringLiteral("The template %1 was not placed: something other than a file stands there.").arg(target));
        return false;
    }
    const QString temp = QDir(folder).filePath(QStringLiteral(".%1.%2.tmp").arg(name).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    QFile in(source);
    const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && in.open(QIODevice::ReadOnly);
    if (ok) {
        const QByteArray bytes = in.readAll();
        qsizetype done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    if (fd >= 0)
        ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok) {
        ::unlink(QFile::encodeName(temp).constData());
        trace(QStringLiteral("The template %1 could not be placed.").arg(target));
    }
    return ok;
}

}  // namespace

CImportExport::CImportExport()
{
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
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        folder = paths::dataRoot() + QStringLiteral("/Templates");
    return folder;
}

bool CImportExport::Export(const QString& DatapageID, const QString& FileName)
{
    GM_TRY {
        if (QFileInfo::exists(FileName)) {
            bool Cancel = false;
            emit ExportOverwrite(FileName, Cancel);
            if (Cancel)
                return false;
        }
        const PackageConnections::Login login{User(), Password(), InitialCatalog(), DataSource()};
        std::unique_ptr<QTemporaryDir> temp = paths::privateTempDir();
        const QString workbook = QDir(temp->path()).filePath(QFileInfo(FileName).fileName() + QStringLiteral(".XLS"));
        const bool result = ::Export().run(DatapageID, workbook, login);
        QStringList files{workbook};

        std::unique_ptr<IUiDataPage> page = newUiDataPage();
        page->Load(DatapageID);
        const QString stored = page->TemplatePath();
        const QString name = filePart(stored);
        if (!name.isEmpty()) {
            QString folder = folderPart(stored);
            folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (folder.isEmpty() || !QFileInfo(folder).isDir())
                folder = templateFolder();
            const QString file = QDir(folder).filePath(name);
            if (QFileInfo(file).isFile() && name.compare(QFileInfo(workbook).fileName(), Qt::CaseInsensitive) != 0)
                files << file;
            else
                trace(QStringLiteral("The template %1 of datapage %2 was not found; the archive holds the workbook only.").arg(file, DatapageID));
        }
        zipfile::create(FileName, files);
        return result;
    } GM_CATCH("CImportExport.Export(DatapageID,FileName)", DatapageID, FileName)
}

bool CImportExport::Import(const QString& FileName)
{
    GM_TRY {
        if (!QFileInfo(FileName).isFile())
            throw Failure(impexp::err::kFileMissing, impexp::err::kImportSource, impexp::err::kMissingText);
        const PackageConnections::Login login{User(), Password(), InitialCatalog(), DataSource()};
        std::unique_ptr<QTemporaryDir> temp = paths::privateTempDir();

        std::unique_ptr<zipfile::Archive> zip;
        QString workbook;
        try {
            zip = std::make_unique<zipfile::Archive>(FileName, zipLimits());
            const auto found = zip->list(QStringLiteral("*.xls"));
            for (const QString& bad : zip->rejected())
                trace(QStringLiteral("The archive %1 holds an entry that is not a plain file name: %2").arg(FileName, bad));
            if (found.empty())
                corrupt();
            workbook = zip->extract(found.front().name, temp->path());
        } catch (const Failure& f) {
            if (f.number() != impexp::err::kCorrupt)
                trace(QStringLiteral("The archive %1 cannot be read: %2").arg(FileName, f.description()));
            corrupt();
        }
        const ArchiveCheck::Datapage staged =
            ArchiveCheck::checkDatapage(workbook, m_Cn, FileName, impexp::err::kImportSource, impexp::err::kCorruptDatapage);

        // Staging commits before any receiver is asked.
        {
            db::WriteTransaction tx(m_Cn);
            ImportStage().Import(workbook, login.user, login.password, login.catalog, login.dataSource);
            tx.commit();
        }
        db::Recordset existing = m_Cn.execute(
            QStringLiteral("SELECT datapages.datapage_id, datapages.display_name FROM datapages WHERE datapages.datapage_id = ?"),
            {Variant(staged.datapageId)});
        if (existing.recordCount() > 0) {
            existing.moveFirst();
            bool Cancel = false;
            emit ImportOverwrite(existing.value(1).isNull() ? QString() : existing.value(1).toString(), Cancel);
            if (Cancel)
                return false;
        }

        const QString folder = templateFolder();
        QString importedId;
        QString templateName;
        {
            db::WriteTransaction tx(m_Cn);
            ::Import().run(workbook, login);
            std::unique_ptr<IUiDataPage> page = newUiDataPage();
            page->Load(staged.datapageId);
            templateName = page->TemplateFileName();
            page->setTemplatePath(folder + QLatin1Char('/') + templateName);
            page->Save();
            importedId = page->DatapageId();
            tx.commit();
        }

        if (!templateName.isEmpty()) {
            const auto entries = zip->list(templateName);
            QString extracted;
            for (const auto& e : entries)
                if (e.name.compare(templateName, Qt::CaseInsensitive) == 0 && extracted.isEmpty()) {
                    try {
                        extracted = zip->extract(e.name, temp->path());
                    } catch (const Failure& f) {
                        trace(QStringLiteral("The template %1 of %2 cannot be extracted: %3").arg(templateName, FileName, f.description()));
                    }
                }
            if (extracted.isEmpty())
                trace(QStringLiteral("The archive %1 holds no template %2.").arg(FileName, templateName));
            else
                placeFile(extracted, folder, templateName);
        }
        ImportedDPageId = importedId;
        return false;
    } GM_CATCH("CImportExport.Import(FileName)", FileName)
}
