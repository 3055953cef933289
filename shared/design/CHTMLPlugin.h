// The document plug-in for HTML documents: the editor's one way to the page
// in its browser (the document and its normalised source text, the browser
// selection measured in words, the Selection Pane, the tree, the active
// datapage, dataset and field, and the creation of datapages, datasets and
// fields from the user's marks), and the package run's reader of downloaded
// documents (cleanse, open, read the source) without any window. Every
// document comes through DocHandle, so the design time and the run time read
// the same text for the same bytes. Held by std::shared_ptr (create()); one
// thread. Pending events run inside OpenDocument's wait, the text
// normalisation and the row-count estimate; members keep the plug-in and
// what they work on alive across them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/html/TextRange.h"
#include "platform/runtime/Export.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/TagCalculator.h"

class QTemporaryDir;

class GM_EXPORT CHTMLPlugin : public QObject, public IDocPlugin, public std::enable_shared_from_this<CHTMLPlugin> {
    Q_OBJECT
public:
    static std::shared_ptr<CHTMLPlugin> create();
    ~CHTMLPlugin() override;

    void setDocType(const QString& vData) override;
    QString DocType() const override { return docType_; }
    void setTreeCtrl(ITreeCtrl* RHS) override;
    ITreeCtrl* TreeCtrl() const override;
    qint32 EmbeddedDocCount() override;
    void setSelectedRTB(IRichPane* RHS) override;
    IRichPane* SelectedRTB() const override;
    void setSourceRTB(IRichPane* RHS) override;
    IRichPane* SourceRTB() const override;
    void setBrowserCtrl(IBrowser* RHS) override;
    IBrowser* BrowserCtrl() const override;
    void setActiveDocument(const std::shared_ptr<DocHandle>& RHS) override;
    std::shared_ptr<DocHandle> ActiveDocument() const override { return activeDocument_; }
    void setEventSvc(const std::shared_ptr<EventTunnel>& RHS) override;
    std::shared_ptr<EventTunnel> EventSvc() const override { return eventSvc_; }
    void setActiveDPage(const std::shared_ptr<UI_DataPage>& RHS) override;
    std::shared_ptr<UI_DataPage> ActiveDPage() const override { return activeDPage_; }
    void setActiveAttrib(const std::shared_ptr<UI_Attrib>& RHS) override;
    std::shared_ptr<UI_Attrib> ActiveAttrib() const override { return activeAttrib_; }
    void setSourceText(const QString& RHS) override;
    QString SourceText() override;
    void setIsBrowserSelFrozen(bool RHS) override;
    bool IsBrowserSelFrozen() const override { return frozen_; }
    void setActiveEnt(const std::shared_ptr<UI_Entity>& RHS) override;
    std::shared_ptr<UI_Entity> ActiveEnt() const override { return activeEnt_; }
    qint32 CurrSelectionPos() override;
    void ShowDataPage() override {}
    void ShowEntity() override;
    void ShowAttrib() override;
    void GetBrowserSelection(qint32& SelStart, qint32& SelLength) override;
    void SetBrowserSelection(qint32 SelStart, qint32& SelLength) override;
    QString GetSelectedText() override;
    bool SelectDraggedSpan() override;
    std::shared_ptr<UI_DataPage> AddDataPage(QObject* ProgressBar = nullptr) override;
    std::shared_ptr<UI_Entity> AddEntity(qint32 OccurCount, QObject* ProgressBar = nullptr) override;
    std::shared_ptr<UI_Attrib> AddAttribute(QObject* ProgressBar = nullptr) override;
    QString GetSource() override;
    QString WriteTemplate(QObject* ProgressBar = nullptr) override;
    Variant OpenDocument(const QString& Uri) override;
    void CleanseDocument(const QString& Uri, const QString& CleanseMethod = QStringLiteral("Default"),
                         const QString& Parameters = QString()) override;
    std::vector<Failure> CleanseFailures() const override { return cleanseFailures_; }
    bool IsReady(bool CheckActiveDPage = false, bool CheckActiveEnt = false, bool CheckActiveAttrib = false,
                 bool CheckActiveDocument = false, bool CheckSourceText = false, bool CheckTreeCtrl = false,
                 bool CheckSourceRTB = false, bool CheckSelectedRTB = false, bool CheckBrowserCtrl = false) override;

    // The class's own face.
    // Writes Source under FileName (a plain file name) in the template folder.
    QString WriteTemplate(const QString& FileName, const QString& Source);
    // Writes Source as UTF-16LE with a byte-order mark, replacing any file
    // there (a read-only one too; a symlink is removed, never followed).
    void WriteNTextFile(const QString& FullPath, const QString& Source);
    void GetCurrentSelectionInfo(qint32& OuterSelPos, qint32& OuterSelLen, qint32& InnerSelPos);

    // Library-internal.
    // The opener of documents for OpenDocument; DocHandle::open by default.
    using DocumentOpener = std::function<std::shared_ptr<DocHandle>(const QString& address)>;
    void setDocumentOpener(DocumentOpener opener);
    // The working copy the cleanse methods rewrite; "" when none.
    QString workingCopyPath() const { return copyPath_; }
    // Resizes range until its HTML is found in SourceText; false when it cannot.
    bool GetValidSelection(html::TextRange& SelRange, qint32 MaxExpandWrds);
    // GetValidSelection's search in a given source text (the page's own).
    static bool validSelectionIn(const QString& source, html::TextRange& SelRange, qint32 MaxExpandWrds);
    qint32 GetLengthInWords(html::TextRange& TextRange);

    static constexpr qint32 kOpenLimitMs = 300000;
    static constexpr qint32 kSetSelectionTries = 3;

private:
    // Which member runs the resized search: they differ in the text they
    // fall back on and in the wording of 0x872FA62C.
    enum class SearchFor { CurrSelectionPos, SelectionInfo, AddAttribute };

    CHTMLPlugin();
    void onSelectionChange();
    void reattach();
    html::TextRange currentSelection() const;
    html::TextRange wordRange(qint32 start, qint32 length) const;
    void selectWords(qint32 SelStart, qint32 SelLength);
    std::optional<TagCalculator::Place> resizedSearch(SearchFor mode, html::TextRange* resized = nullptr);
    void measure(html::TextRange range, qint32& SelStart, qint32& SelLength);
    // The serialization span [begin, end) of the pane's sub-selection, while
    // the pane holds the text GetSelectedText gave it; false otherwise.
    bool subSelectionSpan(qint32* begin, qint32* end) const;
    // Selects the serialization span [begin, end) in the pane, when the pane
    // holds the text GetSelectedText gave it and that text covers the span.
    bool selectSpanInPane(qint32 begin, qint32 end);
    // Selects in the pane the characters of the page text from the 1-based
    // start on for length characters (length 0: a caret there, then
    // paneLength characters), when the pane holds the text GetSelectedText
    // gave it and that text covers them.
    bool selectSourceInPane(qint32 start, qint32 length, qint32 paneLength);
    // The serialization span [begin, end) of document that the page text's
    // characters from the 1-based start on for length characters were made
    // of (length 0: the place before start); false when the page text was
    // not made of document's serialization or does not hold them.
    bool sourceSpan(const std::shared_ptr<const html::HtmlDocument>& document, qint32 start, qint32 length,
                    qint32* begin, qint32* end);
    // The range of the shown document's text that the page text's characters
    // from the 1-based start on for length characters were made of: what the
    // run cuts, as the browser shows it. False when there is none.
    bool sourceRange(qint32 start, qint32 length, html::TextRange* range);
    QString readDocumentFile(const QString& uri) const;
    void dropWorkingCopy();
    IRichPane* pane() const;
    IBrowser* browser() const;

    QString docType_;
    QPointer<ITreeCtrl> tree_;
    QPointer<IRichPane> selectedRTB_;
    QPointer<IRichPane> sourceRTB_;
    QPointer<IBrowser> browser_;
    std::shared_ptr<EventTunnel> eventSvc_;
    std::shared_ptr<UI_DataPage> activeDPage_;
    std::shared_ptr<UI_Entity> activeEnt_;
    std::shared_ptr<UI_Attrib> activeAttrib_;
    std::shared_ptr<DocHandle> activeDocument_;
    QMetaObject::Connection documentHook_;  // activeDocument_'s onselectionchange
    QString docPath_;                       // the Uri last given to OpenDocument
    QString sourceText_;                    // "" until read
    bool frozen_ = false;
    qint32 frozenSelStart_ = 0;             // word position recorded when frozen
    qint32 frozenSelLength_ = 0;
    DocumentOpener opener_;
    // Where the Selection Pane's text came from: the serialization slice of
    // document starting at begin that GetSelectedText normalised into text,
    // and for each offset of that slice (and its end) the pane position it
    // became. Empty when the pane was filled otherwise.
    struct PaneOrigin {
        std::shared_ptr<const html::HtmlDocument> document;
        qint32 begin = 0;
        QString text;
        std::vector<qint32> toPane;
        // A selection across blocks: the serialization span of its text and
        // the caret placed instead; dragBegin -1 otherwise.
        qint32 dragBegin = -1;
        qint32 dragEnd = -1;
        qint32 dragCaret = -1;
    };
    PaneOrigin paneOrigin_;
    // For each unit of document's serialization (and its end) the position
    // in source, the page text made of it, that it became; empty when the
    // page text was not made of that serialization.
    struct SourceMap {
        std::shared_ptr<const html::HtmlDocument> document;
        QString source;
        std::vector<qint32> toSource;
    };
    SourceMap sourceMap_;
    // The run's private copy of one document file, rewritten by the cleanse
    // methods; never the user's file. Its folder lives as long as the plug-in.
    std::unique_ptr<QTemporaryDir> copyDir_;
    QString copyUri_;                       // the Uri the copy stands for
    QString copyPath_;                      // "" when there is no copy
    std::vector<Failure> cleanseFailures_;  // of the last CleanseDocument
};
