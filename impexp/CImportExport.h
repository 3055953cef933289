// The import/export facade: moves one datapage between the rules database
// and a datapage archive (a ZIP of the datapage workbook and its template
// page). Every import is all-or-nothing: the archive is validated before
// anything is asked or written, its files live only in a private temporary
// folder, everything one import inflates (a package and the datapage
// archives in it) draws from one budget of zip limits, and the rules rows
// are replaced inside one write transaction. An imported template never
// replaces a file another datapage names or the user put there: it takes
// the next free "name(n).ext" and the row stores that name. An
// export replaces an existing archive only by a complete new one. Events are
// signals whose receivers are connected directly and may set Cancel. One
// object per operation, on one thread; no events are pumped meanwhile.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "impexp/IUiDataPageFactory.h"
#include "platform/data/Connection.h"
#include "platform/runtime/Export.h"
#include "platform/zip/Archive.h"

class GM_EXPORT CImportExport : public QObject {
    Q_OBJECT
public:
    // Raises 0x87B4D998 when the rules database is on neither the system's
    // own server nor an SQLite file.
    CImportExport();
    ~CImportExport() override;

    QString ImportedDPageId;

    // True, or False when a receiver cancelled ExportOverwrite.
    bool Export(const QString& DatapageID, const QString& FileName);
    // Always False; success leaves ImportedDPageId set.
    bool Import(const QString& FileName);

    // Job package archives: the job workbook and one datapage archive per
    // datapage the job's tasks use. Both always return False; failures raise.
    bool ExportPkg(const QString& sJobId, const QString& FileName);
    bool ImportPkg(const QString& FileName);

    // The four connection values of the rules connection string.
    QString Password();
    QString User();
    QString InitialCatalog();
    QString DataSource();
    QString GetParameter(const QString& sParam, const QString& sConnectString, const QString& sEndDelimiter);

    // The maker of design-time datapage objects, by default a
    // UiDataPageFactory (none: operations that need one raise 91). Returns
    // the previous one.
    static std::shared_ptr<IUiDataPageFactory> setUiDataPageFactory(std::shared_ptr<IUiDataPageFactory> factory);
    // Limits on what one import may inflate, a package and the datapage
    // archives inside it together (tests lower them).
    static void setZipLimits(zipfile::Limits limits);

signals:
    void ImportOverwrite(const QString& DatapageName, bool& Cancel);
    void ExportOverwrite(const QString& FileName, bool& Cancel);
    void ImportPkgOverwrite(const QString& PkgName, bool& Cancel);
    void ExportPkgOverwrite(const QString& FileName, bool& Cancel);

private:
    struct DatapageArchive;
    std::unique_ptr<IUiDataPage> newUiDataPage();
    void exportDatapage(const QString& DatapageID, const QString& FileName, const QString& privateDir);
    DatapageArchive openDatapage(const QString& FileName, const QString& privateDir, const QString& source,
                                 const QString& text, zipfile::Budget& budget);
    void extractTemplate(DatapageArchive& archive, const QString& privateDir, const zipfile::Budget& budget,
                         const QString& source, const QString& text);
    bool stageDatapage(DatapageArchive& archive);
    void replaceDatapage(DatapageArchive& archive, const QString& folder);
    void placeTemplate(DatapageArchive& archive, const QString& folder);
    QString templateFolder();
    // The file a stored template path stands for: its folder when that
    // exists, else the template folder; "" without a file name.
    QString templateFileOf(const QString& storedPath);

    QString m_CnStr;
    db::Connection m_Cn;
};
