// The URL-list wizard's controller: the defaults of each list-source step,
// the checks of the inputs, the document sources built from them (handed to
// the task only when the whole build succeeded), the report of a source that
// is too long, and the datapage step (a datapage's fields in a tree, fields
// of column type URL marked, a field set to URL, the ticked field).
#pragma once

#include <QPoint>
#include <QString>
#include <memory>
#include <vector>

class DocSource;
class IAutomationWizardView;
class IExcelLists;
class TreeCtrl;
class UI_Attrib;
class UI_DataPage;

class CFrmAutomationHelper {
public:
    // excel: the workbook lists; none gives the ExcelBuilder adapter.
    explicit CFrmAutomationHelper(std::shared_ptr<IExcelLists> excel = {});
    ~CFrmAutomationHelper();

    void TheForm(IAutomationWizardView* view) { form_ = view; }

    void InitForm();
    void PopulateCtrls();
    bool Validate();
    bool SaveValues();
    bool BuildDocSrcFromExcel();
    bool BuildDocSrcFromManual();
    bool BuildDocSrcFromFolder();
    bool BuildDocSrcFromSQL();
    bool BuildDocSrcFromField();
    void RaiseDocSourceIsTooLong(const QString& Src);
    void LoadDPageIntoTree(const std::shared_ptr<UI_DataPage>& DPage);
    void HighlightUrlFields(TreeCtrl& treeCtrl);
    std::shared_ptr<UI_Attrib> GetSelectedAttrib(TreeCtrl& treeCtrl);
    void RefreshTaskList();

    // The datapage step's three handlers, carried out for the window.
    void SelectDPage();
    void DPageTreeRButtonDown(const QString& key, QPoint globalPos);
    void SetColTypeUrl();

    // The new-workbook path the Excel step proposes for an option value.
    static QString defaultWorkbookPath(const QString& defaultDownloadPath);
    // The three sample addresses of the manual list, joined by CR LF.
    static QString sampleAddresses();
    // The SELECT DISTINCT over a field's column for the dataset's connection string.
    static QString fieldStatement(const QString& cnStr, const QString& column, const QString& table);

    static constexpr int kMaxSourceLength = 5500;

private:
    IAutomationWizardView& form() const;
    bool finishBuild(std::vector<std::shared_ptr<DocSource>> sources);
    bool tooLong(const QString& source);

    IAutomationWizardView* form_ = nullptr;
    std::shared_ptr<IExcelLists> excel_;
};
