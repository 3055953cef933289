/*
 * Opens the property windows and the field wizard over design objects and answers each one through
 * a modal watcher, then checks what came back into the objects and the host. A handler has to be
 * registered before its window is opened, because the opening call returns only once the window is
 * closed. The second test covers how the wizard pane is opened, by default and through a replaced
 * opener.
 */
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "editor/testrun/HotLink.h"
#include "editor/wizards/PropertyWindows.h"
#include "editor/wizards/tests/ModalWatcher.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/editor/FakeEditorHost.h"

// The registered windows work on the editor's real design objects through
// the forwarding adapters.
TEST(PropertyWindows, OpensTheWindowsOverTheEditorsObjects)
{
    RulesDbFixture rules;
    FakeEditorHost host;
    // The host is supplied through a callback that captures it by reference, so it is declared
    // first and outlives the windows object.
    PropertyWindows windows([&host]() -> IEditorHost* { return &host; });
    auto dpage = UI_DataPage::create();
    auto ent = UI_Entity::create();
    ent->setDataPage(dpage);
    auto attrib = UI_Attrib::create();
    attrib->setUIEntity(ent);
    attrib->setDisplayName("Email");

    ModalWatcher watcher;
    watcher.on("frmDPageProps", [](QWidget* w) {
        w->findChild<QLineEdit*>("txtDPageName")->setText("Renamed");
        w->findChild<QPushButton*>("cmdOK")->click();
    });
    windows.dpageDialog(dpage, host.editorWindow());
    EXPECT_EQ(dpage->DisplayName(), "Renamed");

    watcher.on("frmNewFieldWiz", [](QWidget* w) { w->findChild<HotLink*>("lnkCancel")->click(); });
    // Leaving the wizard with Cancel yields a null field; the attrib passed in stays usable for
    // the next window.
    EXPECT_EQ(windows.newFieldWizard(attrib, host.editorWindow()), nullptr);

    watcher.on("frmFldProps", [](QWidget* w) {
        w->findChild<QLineEdit*>("txtColName")->setText("mail");
        w->findChild<QPushButton*>("cmdOK")->click();
    });
    windows.fieldDialog(attrib, host.editorWindow());
    // The typed name is normalised on its way into the field: "mail" is stored in upper case with
    // a leading underscore.
    EXPECT_EQ(attrib->ColumnName(), "_MAIL");
    // Three windows were opened but the tree was refreshed twice, matching the two that were left
    // with OK.
    EXPECT_EQ(host.count("refreshTree"), 2);
}

TEST(PropertyWindows, WizardPaneOpenerIsReplaceable)
{
    FakeEditorHost host;
    PropertyWindows windows([&host]() -> IEditorHost* { return &host; });
    // By default the create-datapage wizard pane docks in the editor's tree pane.
    windows.showWizardPane(host);
    EXPECT_EQ(host.calls.filter(QStringLiteral("dockIntoTreePane")).size(), 1) << host.calls.join(u' ').toStdString();
    IEditorHost* opened = nullptr;
    windows.setWizardPaneOpener([&](IEditorHost& h) { opened = &h; });
    windows.showWizardPane(host);
    EXPECT_EQ(opened, &host);
}
