// The contract through which the editor reaches the document shown in its
// browser (the document and its normalised source text, the browser
// selection, the Selection Pane, the source pane, the datapage tree, and the
// active datapage, dataset and field), and through which a package run opens,
// cleanses and reads a downloaded document without any window.
//
// Members follow one order: reads keep their names, writes are set...;
// by-reference arguments are qint32&. Setting ActiveDPage, ActiveEnt,
// ActiveAttrib or ActiveDocument stores the value and then, when EventSvc
// holds a relay, raises the matching relay signal before returning: every
// set notifies, also for the same object or for null; reads never notify.
// The ProgressBar arguments are accepted and unused. Every member reports a
// failure with its label and passes it on. Controls are held as QPointer:
// they belong to the editor. Held by std::shared_ptr; one thread.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

class DocHandle;
class EventTunnel;
class IBrowser;
class IRichPane;
class ITreeCtrl;
class QObject;
class UI_Attrib;
class UI_DataPage;
class UI_Entity;

class GM_EXPORT IDocPlugin {
public:
    virtual ~IDocPlugin();

    virtual void setDocType(const QString& vData) = 0;
    virtual QString DocType() const = 0;
    virtual void setTreeCtrl(ITreeCtrl* RHS) = 0;
    virtual ITreeCtrl* TreeCtrl() const = 0;
    // Frames of the active document.
    virtual qint32 EmbeddedDocCount() = 0;
    virtual void setSelectedRTB(IRichPane* RHS) = 0;
    virtual IRichPane* SelectedRTB() const = 0;
    virtual void setSourceRTB(IRichPane* RHS) = 0;
    virtual IRichPane* SourceRTB() const = 0;
    virtual void setBrowserCtrl(IBrowser* RHS) = 0;
    virtual IBrowser* BrowserCtrl() const = 0;
    // Setting hooks the document's selection signal (and unhooks the previous one).
    virtual void setActiveDocument(const std::shared_ptr<DocHandle>& RHS) = 0;
    virtual std::shared_ptr<DocHandle> ActiveDocument() const = 0;
    virtual void setEventSvc(const std::shared_ptr<EventTunnel>& RHS) = 0;
    virtual std::shared_ptr<EventTunnel> EventSvc() const = 0;
    virtual void setActiveDPage(const std::shared_ptr<UI_DataPage>& RHS) = 0;
    virtual std::shared_ptr<UI_DataPage> ActiveDPage() const = 0;
    virtual void setActiveAttrib(const std::shared_ptr<UI_Attrib>& RHS) = 0;
    virtual std::shared_ptr<UI_Attrib> ActiveAttrib() const = 0;
    // The normalised source of the active document; read (GetSource) when empty.
    virtual void setSourceText(const QString& RHS) = 0;
    virtual QString SourceText() = 0;
    // While true the browser selection is held where it was when it was set.
    virtual void setIsBrowserSelFrozen(bool RHS) = 0;
    virtual bool IsBrowserSelFrozen() const = 0;
    virtual void setActiveEnt(const std::shared_ptr<UI_Entity>& RHS) = 0;
    virtual std::shared_ptr<UI_Entity> ActiveEnt() const = 0;
    // Source position of the Selection Pane's sub-selection; -1 when none was found.
    virtual qint32 CurrSelectionPos() = 0;
    virtual void ShowDataPage() = 0;
    virtual void ShowEntity() = 0;
    virtual void ShowAttrib() = 0;
    // Word start and word length of the browser selection.
    virtual void GetBrowserSelection(qint32& SelStart, qint32& SelLength) = 0;
    virtual void SetBrowserSelection(qint32 SelStart, qint32& SelLength) = 0;
    // Refills the Selection Pane from the browser selection; returns its text.
    virtual QString GetSelectedText() = 0;
    // For a field: while the Selection Pane shows only the caret that
    // GetSelectedText put there for a browser selection across blocks,
    // selects in the pane the span the user dragged over and returns true;
    // otherwise changes nothing and returns false.
    virtual bool SelectDraggedSpan() { return false; }
    virtual std::shared_ptr<UI_DataPage> AddDataPage(QObject* ProgressBar = nullptr) = 0;
    virtual std::shared_ptr<UI_Entity> AddEntity(qint32 OccurCount, QObject* ProgressBar = nullptr) = 0;
    virtual std::shared_ptr<UI_Attrib> AddAttribute(QObject* ProgressBar = nullptr) = 0;
    virtual QString GetSource() = 0;
    virtual QString WriteTemplate(QObject* ProgressBar = nullptr) = 0;
    // Loads a file or address into a new active document and waits until it is loaded.
    virtual Variant OpenDocument(const QString& Uri) = 0;
    // Rewrites the run's working copy of a document file; never fails.
    virtual void CleanseDocument(const QString& Uri, const QString& CleanseMethod = QStringLiteral("Default"),
                                 const QString& Parameters = QString()) = 0;
    // Library-internal: what failed inside the last CleanseDocument (the
    // steps it skipped, oldest first), for the package run to log and count;
    // the next CleanseDocument forgets them.
    virtual std::vector<Failure> CleanseFailures() const { return {}; }
    virtual bool IsReady(bool CheckActiveDPage = false, bool CheckActiveEnt = false, bool CheckActiveAttrib = false,
                         bool CheckActiveDocument = false, bool CheckSourceText = false, bool CheckTreeCtrl = false,
                         bool CheckSourceRTB = false, bool CheckSelectedRTB = false,
                         bool CheckBrowserCtrl = false) = 0;
};
