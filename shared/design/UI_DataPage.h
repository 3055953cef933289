// The design-time view of one datapage: the run-time datapage it wraps, its
// template page (file name, path, address) and whether table and column
// names are made valid for the output store on save; with its row in
// `ui_datapages`. Hands out the design-time datasets (and through them their
// fields), loads, saves, deletes and copies the whole tree, and makes the
// substitute document a test run extracts. Held by std::shared_ptr
// (create()); it holds its collections. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/Variant.h"

class DataPage;
class IEditableDoc;
class UI_Entities;

class GM_EXPORT UI_DataPage : public QObject, public IObject, public std::enable_shared_from_this<UI_DataPage> {
    Q_OBJECT
public:
    // A new datapage named by GetNextDefaultName (reads the rules database).
    static std::shared_ptr<UI_DataPage> create();
    ~UI_DataPage() override;
    QString typeName() const override;

    bool Unload() { return false; }
    // Saves the datapage, each dataset, then each field; a field that cannot
    // be saved (its end tag empty) is skipped and listed in SkippedFields().
    void SaveAll();
    bool Save();
    void Delete();
    bool Load(const QString& DatapageId);
    db::Recordset Extract(QString& SrcHTML, bool UseTmpTbls, const db::Recordset& StaticColumns = db::Recordset(),
                          const Variant& OverrideDBConnStr = Variant());
    // Drops only a test run's own catalog (see TestRunStore); a catalog already
    // gone is no error; any other existing catalog is refused.
    void DropDB(const QString& DBConnStr, const QString& OverrideDBName = QString());
    QString CreateDB(bool UseTmpTbls, const QString& OverrideConnStr = QString(),
                     const QString& OverrideDBName = QString(), const QString& UniqueTblPrefix = QString());
    // The substitute document of a test run on the template page.
    std::shared_ptr<IEditableDoc> CreateFakeDoc();

    QString Description();
    void setDescription(const QString& vData);
    QString DisplayName();
    void setDisplayName(const QString& vData);
    QString DBName();
    void setDBName(const QString& vData);
    Date DateCreated();
    Date DateModified();
    QString TemplateURL() const { return templateURL_; }
    void setTemplateURL(const QString& vData);
    bool CalcObjNames() const { return calcObjNames_; }
    void setCalcObjNames(bool vData);
    QString TemplatePath() const { return templatePath_; }
    void setTemplatePath(const QString& vData);
    QString TemplateFileName() const { return templateFileName_; }
    void setTemplateFileName(const QString& vData);
    QString DatapageId();
    // Built anew from the rules database on every read.
    std::shared_ptr<UI_Entities> RootEntities();
    // Loaded on first read, then kept.
    std::shared_ptr<UI_Entities> Entities();
    std::shared_ptr<::DataPage> DataPage();
    bool IsDirty() const { return isDirty_; }
    bool IsAnythingDirty();
    // Turns the tree in memory into a new datapage with new ids.
    void Copy();
    QString GetNextDefaultName();

    // The fields (their ids) that the last SaveAll skipped.
    QStringList SkippedFields() const { return skippedFields_; }

    // The maker of substitute documents; registered once at start-up.
    static void setSubstituteDocFactory(std::function<std::shared_ptr<IEditableDoc>()> factory);

    // Library-internal.
    void setRootEntities(const std::shared_ptr<UI_Entities>& vData);
    void setEntities(const std::shared_ptr<UI_Entities>& vData);
    void setDataPage(const std::shared_ptr<::DataPage>& vData);
    void EnsureDeepLoad();
    std::shared_ptr<UI_Entities> loadedEntities() const { return entities_; }

private:
    UI_DataPage();
    std::shared_ptr<UI_Entities> loadCollection(bool roots);

    std::shared_ptr<::DataPage> dataPage_;
    std::shared_ptr<UI_Entities> entities_;      // null until first read
    std::shared_ptr<UI_Entities> rootEntities_;  // the last RootEntities read
    QString templateFileName_;
    QString templatePath_;
    QString templateURL_;
    bool calcObjNames_ = true;
    bool isDirty_ = true;
    QStringList skippedFields_;
};
