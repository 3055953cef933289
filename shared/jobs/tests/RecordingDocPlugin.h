// A document plug-in for run tests: it records the cleanse, open and read
// calls in order, appends one byte to every existing file it cleanses (so a
// test sees which file was rewritten), and reads back the file it opened.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>

#include "platform/runtime/Failure.h"
#include "shared/design/IDocPlugin.h"

// A run reaches this object through the factory given to Task::setDocPluginFactory. The tests'
// factory returns the same shared instance on each call, so `calls` can still be read after the
// run has ended. State passes between methods in two members: CleanseDocument leaves its result
// for CleanseFailures, and OpenDocument leaves the text that GetSource hands back.
class RecordingDocPlugin : public IDocPlugin {
public:
    QStringList calls;
    // Called at OpenDocument with the address, before it is recorded.
    std::function<void(const QString&)> onOpen;
    // What a cleanse by the method failed on; nothing when unset.
    std::function<std::vector<Failure>(const QString& method)> failuresOf;

    // The three values are filled in by one arg call, so a "%1" inside a path is not replaced a
    // second time. With empty Parameters the entry keeps its last blank, as in "cleanse
    // /tmp/a.html DEFAULT ", and a test that compares entries must include it.
    void CleanseDocument(const QString& Uri, const QString& CleanseMethod, const QString& Parameters) override
    {
        calls << QStringLiteral("cleanse %1 %2 %3").arg(Uri, CleanseMethod, Parameters);
        // Replaced on each cleanse, so CleanseFailures tells only of the latest method and not of
        // the ones before it.
        failures_ = failuresOf ? failuresOf(CleanseMethod) : std::vector<Failure>();
        QFile f(Uri);
        // The isFile test comes first because opening with Append would create a file that is
        // missing, for instance one named after a web address.
        if (QFileInfo(Uri).isFile() && f.open(QIODevice::Append))
            f.write("+");
    }
    Variant OpenDocument(const QString& Uri) override
    {
        // The hook may throw to play a document that cannot be read. The "open" entry is then
        // missing and text_ still holds the document before.
        if (onOpen)
            onOpen(Uri);
        calls << QStringLiteral("open ") + Uri;
        opened_ = Uri;
        QFile f(Uri);
        // An address that is no readable file gives this fixed text instead of a failure, so a run
        // can go on without a real document.
        text_ = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<address>");
        return Variant();
    }
    QString GetSource() override
    {
        calls << QStringLiteral("source");
        return text_;
    }
    std::vector<Failure> CleanseFailures() const override { return failures_; }

    // The rest of the interface is not used by a run.
    void setDocType(const QString&) override {}
    QString DocType() const override { return {}; }
    void setTreeCtrl(ITreeCtrl*) override {}
    ITreeCtrl* TreeCtrl() const override { return nullptr; }
    qint32 EmbeddedDocCount() override { return 0; }
    void setSelectedRTB(IRichPane*) override {}
    IRichPane* SelectedRTB() const override { return nullptr; }
    void setSourceRTB(IRichPane*) override {}
    IRichPane* SourceRTB() const override { return nullptr; }
    void setBrowserCtrl(IBrowser*) override {}
    IBrowser* BrowserCtrl() const override { return nullptr; }
    void setActiveDocument(const std::shared_ptr<DocHandle>&) override {}
    std::shared_ptr<DocHandle> ActiveDocument() const override { return nullptr; }
    void setEventSvc(const std::shared_ptr<EventTunnel>&) override {}
    std::shared_ptr<EventTunnel> EventSvc() const override { return nullptr; }
    void setActiveDPage(const std::shared_ptr<UI_DataPage>&) override {}
    std::shared_ptr<UI_DataPage> ActiveDPage() const override { return nullptr; }
    void setActiveAttrib(const std::shared_ptr<UI_Attrib>&) override {}
    std::shared_ptr<UI_Attrib> ActiveAttrib() const override { return nullptr; }
    void setSourceText(const QString&) override {}
    // Gives the text without adding an entry, unlike GetSource, so it does not change the counts
    // that tests make on `calls`.
    QString SourceText() override { return text_; }
    void setIsBrowserSelFrozen(bool) override {}
    bool IsBrowserSelFrozen() const override { return false; }
    void setActiveEnt(const std::shared_ptr<UI_Entity>&) override {}
    std::shared_ptr<UI_Entity> ActiveEnt() const override { return nullptr; }
    qint32 CurrSelectionPos() override { return -1; }
    void ShowDataPage() override {}
    void ShowEntity() override {}
    void ShowAttrib() override {}
    void GetBrowserSelection(qint32&, qint32&) override {}
    void SetBrowserSelection(qint32, qint32&) override {}
    QString GetSelectedText() override { return {}; }
    std::shared_ptr<UI_DataPage> AddDataPage(QObject*) override { return nullptr; }
    std::shared_ptr<UI_Entity> AddEntity(qint32, QObject*) override { return nullptr; }
    std::shared_ptr<UI_Attrib> AddAttribute(QObject*) override { return nullptr; }
    QString WriteTemplate(QObject*) override { return {}; }
    bool IsReady(bool, bool, bool, bool, bool, bool, bool, bool, bool) override { return true; }

private:
    QString opened_;
    std::vector<Failure> failures_;
    QString text_;
};
