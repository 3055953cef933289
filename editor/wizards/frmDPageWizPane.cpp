/*
 * Runs the datapage creation wizard in a pane of the editor. Clicked links arrive in runLink(),
 * which moves the step stack, drives the pictures and calls CFrmDPageWizHelper for the work on the
 * document. While busy_ is above zero the step links are off, and a Close asked for in that time
 * waits for the last endBusy(). The pane can go away during a longer helper call, so code that
 * continues afterwards holds a QPointer and tests it. closePane() releases the host's locks once
 * and leaves the deletion to the event loop.
 */
#include "editor/wizards/frmDPageWizPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QPixmap>
#include <QVBoxLayout>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/IPropertyWindows.h"
#include "editor/shell/IUiAttrib.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/AnimatedPicture.h"
#include "editor/wizards/CFrmDPageWizHelper.h"
#include "editor/wizards/FlickerboxPicture.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/WizardNav.h"
#include "errors/ExceptionHandler.h"
#include "platform/paths/Paths.h"
#include "shared/design/IDocPlugin.h"

namespace {

// Step links: everything but "Close", which works on every step.
const QStringList& stepLinks()
{
    // setLinkEnabled() and applyLinkStates() both consult this list, so a new step link has to be
    // entered here, or it stays clickable while a step is busy.
    static const QStringList names{
        "lnkNext1", "lnkPrev2", "lnkNext2", "lnkPrev3", "lnkNext3", "lnkStep3Advanced",
        "lnkSelPaneStep3", "lnkSelPaneStep3_2", "lnkPrev4", "lnkNext4", "lnkPrev5", "lnkNext5",
        "lnkAddNewField", "lnkTestNow", "lnkNext6", "lnkPrev7", "lnkFinish", "lnkPrev8", "lnkNext8"};
    return names;
}

QString label(const QString& handler) { return QStringLiteral("frmDPageWizPane.") + handler; }

// Keeps a step's busy state balanced on every way out, unless the pane went.
class BusyScope {
public:
    explicit BusyScope(frmDPageWizPane& pane) : pane_(&pane) { pane.beginBusy(); }
    ~BusyScope()
    {
        // The work inside the scope may have destroyed the pane. The QPointer is null then, where
        // a plain reference would make endBusy() run on freed memory.
        if (pane_)
            pane_->endBusy();
    }

private:
    QPointer<frmDPageWizPane> pane_;
};

}  // namespace

// The host is kept by reference and must outlive the pane. The order of the body matters: the
// picture factory before the pages that call it, and the pages before the link states.
frmDPageWizPane::frmDPageWizPane(IEditorHost& host, Options options)
    : host_(host), options_(std::move(options))
{
    setObjectName(QStringLiteral("frmDPageWizPane"));
    // buildPages() calls the factory without a check, so an empty one is replaced here. A caller
    // can pass its own to put other AnimatedPicture widgets in the steps.
    if (!options_.makePicture)
        options_.makePicture = [](const QString& fileName, QWidget* parent) -> AnimatedPicture* {
            return new FlickerboxPicture(fileName, parent);
        };
    // The helper receives a pane that has no widgets yet, so its constructor must not reach for
    // the step stack, the links or the tree.
    helper_ = std::make_unique<CFrmDPageWizHelper>(*this, host_);
    helper_->setPageLoadLimit(options_.pageLoadLimitMs);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SSScroll1"));
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("SSScroll1Content"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(2);

    tbsWizard_ = new StepStack(content);
    tbsWizard_->setRefocusAfterMove(true);
    tbsWizard_->setFixedWidth(kStackWidth);
    // The stack holds the focus during most mouse work in the pane, so its key presses are watched
    // here for Enter.
    tbsWizard_->installEventFilter(this);
    // The Close link sits beside the stack and not on a page, so it stays in view whichever step
    // is shown.
    contentLayout->addWidget(makeLink(QStringLiteral("lnkShowHide"), QStringLiteral("Close"), false, content),
                             0, Qt::AlignRight);
    contentLayout->addWidget(tbsWizard_);
    contentLayout->addStretch(1);
    // QScrollArea wants the content to have its layout before setWidget(); a layout added later
    // would leave the content invisible.
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    setMinimumWidth(kStackWidth);
    // Without tracking, Qt reports mouse moves only while a button is held, and hovering would not
    // bring the focus back to the step stack.
    setMouseTracking(true);

    tmrOccurCtCalc_ = new QTimer(this);
    tmrOccurCtCalc_->setObjectName(QStringLiteral("tmrOccurCtCalc"));
    // Only the interval is set here; the timer is not started. While it runs, the helper gets a
    // tick every 100 ms until the timer is stopped, at the latest by closePane().
    tmrOccurCtCalc_->setInterval(100);
    connect(tmrOccurCtCalc_, &QTimer::timeout, this, [this] {
        errors::guard("frmDPageWizPane.tmrOccurCtCalc_Timer", errors::argValues(),
                      [this] { helper_->OccurCtCalcTick(); });
    });

    buildPages();
    buildMenus();
    // Must follow buildPages(), because setLinkEnabled() ignores names that have no link yet. The
    // Next links listed here wait for a selection or a count. lnkPrev8 leads back to Step5 and is
    // switched on when lnkAddNewField opens the AddField step from there.
    for (const QString& name : {QStringLiteral("lnkNext3"), QStringLiteral("lnkNext4"), QStringLiteral("lnkNext5"),
                                QStringLiteral("lnkNext8"), QStringLiteral("lnkPrev8")})
        setLinkEnabled(name, false);

    // The pane is the context object of these connections, so Qt drops them when the pane is
    // destroyed and no late signal reaches the helper.
    connect(&host_, &IEditorHost::selPaneTextChanged, this, [this] { helper_->selPaneTextChanged(); });
    connect(&host_, &IEditorHost::selPaneSelectionChanged, this, [this] { helper_->selPaneSelectionChanged(); });
    // The copy of the tree shows the datapage the editor shows: one opened
    // or made meanwhile, or none once it is gone.
    connect(&host_, &IEditorHost::pageCompleted, this, [this] { helper_->SynchTreeView(); });
}

frmDPageWizPane::~frmDPageWizPane() = default;

frmDPageWizPane* frmDPageWizPane::launch(IEditorHost& host, Options options)
{
    auto* pane = new frmDPageWizPane(host, std::move(options));
    // The pane may be closed and deleted while the two helper calls run. The guard is null then,
    // and so is the returned pointer.
    QPointer<frmDPageWizPane> guard(pane);
    try {
        pane->Helper().PutInTreePane();
        pane->Helper().InitWiz();
    } catch (...) {
        // A failed start takes the same way out as a normal close, so the host's locks are
        // released before the exception goes on to the caller.
        if (guard)
            guard->closePane();
        throw;
    }
    return guard;
}

std::function<void(IEditorHost&)> frmDPageWizPane::openerFor(IPropertyWindows& windows)
{
    // The property windows and the host are held by reference in the returned function and in the
    // pane's options, so both must outlive any pane opened this way.
    return [&windows](IEditorHost& host) {
        Options o;
        o.editObject = [&windows, &host](QChar kind, QWidget* owner) {
            // The plugin is asked for at each edit, so the dialog shows whatever is active then;
            // the tree handlers therefore make the clicked node active before they edit it.
            // Without a plugin nothing opens.
            auto p = host.currentDocPlugin();
            if (!p)
                return;
            // The letter is the first character of a tree key: D for the datapage, E for a
            // dataset, A for a field.
            if (kind == QLatin1Char('D'))
                windows.dpageDialog(p->ActiveDPage(), owner);
            else if (kind == QLatin1Char('E'))
                windows.dsetDialog(p->ActiveEnt(), owner);
            else if (kind == QLatin1Char('A'))
                windows.fieldDialog(p->ActiveAttrib(), owner);
        };
        // The returned pointer can be dropped, because the pane deletes itself through
        // closePane().
        launch(host, std::move(o));
    };
}

// ---- building

HotLink* frmDPageWizPane::makeLink(const QString& name, const QString& caption, bool bold, QWidget* parent)
{
    auto* l = new HotLink(caption, parent);
    l->setObjectName(name);
    l->setBold(bold);
    // Enter is answered by DoEnter() from the step's table, so a link must not take the key as an
    // auto-default button.
    l->setAutoDefault(false);
    links_.insert(name, l);
    // linkOn_ holds the state the wizard wants, apart from the state the widget shows, so that the
    // end of a busy phase can bring it back. Both maps are keyed by name, so each link needs a
    // name of its own.
    linkOn_.insert(name, true);
    connect(l, &HotLink::linkActivated, this, [this, name] { onLink(name); });
    return l;
}

QLabel* frmDPageWizPane::addText(QWidget* page, const QString& text, bool bold)
{
    auto* l = new QLabel(text, page);
    l->setWordWrap(true);
    // Plain text keeps the tags quoted in Step3's instructions visible; with automatic detection
    // QLabel could take them for markup.
    l->setTextFormat(Qt::PlainText);
    l->setMouseTracking(true);
    // Labels cover much of a page, so moves over them are filtered too; eventFilter() then gives
    // the focus to the step stack.
    l->installEventFilter(this);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    page->layout()->addWidget(l);
    return l;
}

QLabel* frmDPageWizPane::addStill(QWidget* parent, const QString& fileName, const QString& objectName)
{
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    // A picture file that cannot be loaded gives a null pixmap: the label stays empty and the
    // wizard goes on.
    l->setPixmap(QPixmap(paths::resourceRoot() + QStringLiteral("/images/wizards/") + fileName));
    l->setMouseTracking(true);
    l->installEventFilter(this);
    return l;
}

// The key serves as the step's name in the stack, where the Enter table must know it, and as a
// suffix for object names: Step2 gives bandStep2, lblTitleStep2, imgBandStep2 and lblCounterStep2.
// The counter label is left out when its text is empty.
QWidget* frmDPageWizPane::addPage(const QString& key, const QString& counter, const QString& title)
{
    auto* page = new QWidget(tbsWizard_);
    page->setMouseTracking(true);
    page->installEventFilter(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 0, 6, 6);
    auto* band = new QFrame(page);
    band->setObjectName(QStringLiteral("band") + key);
    // Without this the frame would not paint the grey window colour set in its palette, and the
    // white title could be lost on a light page.
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::WindowText, Qt::white);
    band->setPalette(pal);
    auto* bandLayout = new QHBoxLayout(band);
    auto* lblTitle = new QLabel(title, band);
    lblTitle->setObjectName(QStringLiteral("lblTitle") + key);
    lblTitle->setWordWrap(true);
    QFont f = lblTitle->font();
    f.setBold(true);
    lblTitle->setFont(f);
    bandLayout->addWidget(lblTitle, 1);
    // Welcome and Finish show a picture of their own in the page, so their bands go without one.
    if (key != QLatin1String("Welcome") && key != QLatin1String("Finish"))
        bandLayout->addWidget(addStill(band, QStringLiteral("wizBand.png"), QStringLiteral("imgBand") + key));
    if (!counter.isEmpty()) {
        auto* lblCounter = new QLabel(counter, band);
        lblCounter->setObjectName(QStringLiteral("lblCounter") + key);
        bandLayout->addWidget(lblCounter);
    }
    layout->addWidget(band);
    tbsWizard_->addStep(key, page);
    return page;
}

// runLink() moves by a number of steps, so the order of the pages is part of the logic: Welcome 1,
// Step1 2, Step2 3, Step3 4, Step4 5, Step5 6, Finish 7, AddField 8. AddField stands last although
// its counter places it before Step5, which is why the way between them is two steps: 6 + 2 = 8
// and 8 - 2 = 6.
void frmDPageWizPane::buildPages()
{
    auto linkRow = [this](QWidget* page, const QList<HotLink*>& left, const QList<HotLink*>& right) {
        auto* row = new QHBoxLayout;
        for (HotLink* l : left)
            row->addWidget(l);
        row->addStretch(1);
        for (HotLink* l : right)
            row->addWidget(l);
        // The stretch takes up the free height and pushes the links to the bottom, so linkRow()
        // has to be the last call that adds to a page.
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
        static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
    };
    auto picture = [this](QWidget* page, const QString& name, const QString& file) {
        AnimatedPicture* p = options_.makePicture(file, page);
        p->setObjectName(name);
        page->layout()->addWidget(p);
        return p;
    };

    // 1 "Welcome"
    QWidget* p = addPage(QStringLiteral("Welcome"), {}, QStringLiteral("Create Datapage Wizard"));
    // From here on the band is no longer found as bandWelcome.
    p->findChild<QFrame*>(QStringLiteral("bandWelcome"))->setObjectName(QStringLiteral("pnlEmbeddedWelcome"));
    addText(p, QStringLiteral(
        "The Datapage Creation Wizard guides you through building a template (Datapage) that extracts "
        "semi-structured data from web pages into many popular data formats including Microsoft Excel, Access, "
        "SQL Server, and more.  A datapage can extract data from any number of web pages with the same format."));
    p->layout()->addWidget(addStill(p, QStringLiteral("wizWelcome.png"), QStringLiteral("Image1")));
    linkRow(p, {}, {makeLink(QStringLiteral("lnkNext1"), QStringLiteral("Next >"), true, p)});

    // 2 "Step1"
    p = addPage(QStringLiteral("Step1"), QStringLiteral("1 of 5"), QStringLiteral("Browse to the Template Web Page"));
    addText(p, QStringLiteral("Enter a URL for a web page to use as a template for the data you wish to extract.  "
                              "This template can extract multiple pages of the same format."));
    addText(p, QStringLiteral(
        "Tip: Be sure to choose a web page that has a comprehensive sampling of the data you want to extract.  "
        "For example, if you are extracting name, phone number, and email address, but email address isn't "
        "present on all pages, be sure to choose a page that has email address(es).  "))
        ->setObjectName(QStringLiteral("lblStep1Tip"));
    addText(p, QStringLiteral("Click Next to continue."))->setObjectName(QStringLiteral("lblStep1ClickNext"));
    aniBrowse_ = picture(p, QStringLiteral("aniBrowse"), QStringLiteral("aniBrowse.gif"));
    linkRow(p, {makeLink(QStringLiteral("lnkPrev2"), QStringLiteral("< Back"), false, p)},
            {makeLink(QStringLiteral("lnkNext2"), QStringLiteral("Next >"), true, p)});

    // 3 "Step2"
    p = addPage(QStringLiteral("Step2"), QStringLiteral("2 of 5"), QStringLiteral("Select the Template Row (Dataset)"));
    addText(p, QStringLiteral(
        "Select the first Field (Ex: Name) of a Dataset (Ex: Name, Address, City, State) to define the Template "
        "Row (Dataset).  A Dataset maps groups of data on a web page to a Table / Worksheet and Rows in a "
        "database / Spreadsheet."), true);
    addText(p, QStringLiteral(
        "Tip: Choose a template row that is a comprehensive sample of the data you want to extract.  For example, "
        "if you are extracting name, phone number, and email address, but email address isn't included in every "
        "row, choose a row that does."));
    addText(p, QStringLiteral("Click Next to continue."));
    aniDataset_ = picture(p, QStringLiteral("aniDataset"), QStringLiteral("aniDataset.gif"));
    linkRow(p, {makeLink(QStringLiteral("lnkPrev3"), QStringLiteral("< Back"), false, p)},
            {makeLink(QStringLiteral("lnkStep3Advanced"), QStringLiteral("Advanced"), false, p),
             makeLink(QStringLiteral("lnkNext3"), QStringLiteral("Next >"), true, p)});

    // 4 "Step3"
    p = addPage(QStringLiteral("Step3"), {}, QStringLiteral("Manually Select the Beginning of the Template Row"));
    {
        // Text and link share a row so that they read as one sentence; the next label carries on
        // with its full stop.
        auto* row = new QHBoxLayout;
        auto* lead = new QLabel(QStringLiteral("Select the first character of the template data row from the"), p);
        lead->setWordWrap(true);
        row->addWidget(lead, 1);
        HotLink* sel = makeLink(QStringLiteral("lnkSelPaneStep3"), QStringLiteral("Selection Pane"), true, p);
        row->addWidget(sel);
        static_cast<QVBoxLayout*>(p->layout())->addLayout(row);
    }
    addText(p, QStringLiteral(".  In HTML documents the first character is often part of an HTML tag, such as "
                              "\"<TR><TD>some data...\".  In this case, select the \"<\" in at the beginning of "
                              "the \"<TR>\" tag.  "));
    addText(p, QStringLiteral(
        "Tip: You may need to resize your selection in the browser pane to include the end of the previous data "
        "item to ensure that the beginning of the underlying source appears in the "))
        ->setObjectName(QStringLiteral("lblStep3Tip"));
    // Does the same as lnkSelPaneStep3, but needs another name because a second entry would
    // replace the first in links_.
    p->layout()->addWidget(makeLink(QStringLiteral("lnkSelPaneStep3_2"), QStringLiteral("Selection Pane."), true, p));
    p->layout()->addWidget(addStill(p, QStringLiteral("wizRowStart.png"), QStringLiteral("imgRowStart")));
    linkRow(p, {makeLink(QStringLiteral("lnkPrev4"), QStringLiteral("< Back"), false, p)},
            {makeLink(QStringLiteral("lnkNext4"), QStringLiteral("Next >"), true, p)});

    // 5 "Step4"
    p = addPage(QStringLiteral("Step4"), QStringLiteral("3 of 5"), QStringLiteral("Specify the Number of Rows on the Page"));
    addText(p, QStringLiteral(
        "Count the number of rows on the page and select that number from the list below.  The list options are "
        "calculated based on the beginning of the Template Row (Dataset) selected in the previous step.  "));
    addText(p, QStringLiteral("Select the Number of Rows on the Page:"));
    cboOccurCt_ = new QComboBox(p);
    cboOccurCt_->setObjectName(QStringLiteral("cboOccurCt"));
    cboOccurCt_->setEditable(false);
    cboOccurCt_->installEventFilter(this);
    p->layout()->addWidget(cboOccurCt_);
    // activated reports a pick by the user even when the entry stays the same, while
    // currentIndexChanged also reports changes made by the program, such as a cleared list. With
    // both connected, Next keeps up with the list either way.
    connect(cboOccurCt_, &QComboBox::activated, this, [this] {
        errors::guard("frmDPageWizPane.cboOccurCt_Click", errors::argValues(), [this] { evalNext5(); });
    });
    connect(cboOccurCt_, &QComboBox::currentIndexChanged, this, [this] {
        errors::guard("frmDPageWizPane.cboOccurCt_Click", errors::argValues(), [this] { evalNext5(); });
    });
    prgOccurCtCalc_ = new QProgressBar(p);
    prgOccurCtCalc_->setObjectName(QStringLiteral("prgOccurCtCalc"));
    prgOccurCtCalc_->setTextVisible(false);
    prgOccurCtCalc_->setVisible(false);
    p->layout()->addWidget(prgOccurCtCalc_);
    lblStatus_ = new QLabel(p);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    p->layout()->addWidget(lblStatus_);
    addText(p, QStringLiteral(
        "Tip:  If the number of rows is not in the list above, select 'None of the Above' and click Next.  You "
        "will need to manually select the first character of the Template Row.  If after several attempts the "
        "correct count still does not appear, select the value closest to your count."));
    addText(p, QStringLiteral("Click Next to continue."));
    linkRow(p, {makeLink(QStringLiteral("lnkPrev5"), QStringLiteral("< Back"), false, p)},
            {makeLink(QStringLiteral("lnkNext5"), QStringLiteral("Next >"), true, p)});

    // 6 "Step5"
    p = addPage(QStringLiteral("Step5"), QStringLiteral("5 of 5"), QStringLiteral("Add Additional Data Fields"));
    addText(p, QStringLiteral("Click 'Add Another Field' to create an additional data field in the dataset.  "
                              "Click 'Next' to Finish."));
    addText(p, QStringLiteral("Current Items:"));
    tvw_ = std::make_unique<TreeCtrl>(p);
    tvw_->widget()->setObjectName(QStringLiteral("tvwDPageObjects"));
    tvw_->widget()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy a right click reaches the tree as an ordinary mouse press instead of asking
    // for a context menu; RButtonDown then opens the pane's own menu for the node.
    tvw_->widget()->setContextMenuPolicy(Qt::PreventContextMenu);
    // Refuses a label edit however it was started, as the edit triggers above stop only those
    // begun by the user.
    connect(tvw_.get(), &ITreeCtrl::BeforeLabelEdit, this, [](const QString&, bool& accept) { accept = false; });
    p->layout()->addWidget(tvw_->widget());
    connect(tvw_.get(), &ITreeCtrl::AfterSelChange, this, [this](const QString& key) {
        errors::guard("frmDPageWizPane.tvwDPageObjects_AfterSelChange(node)", errors::argValues(key),
                      [&] { treeAfterSelChange(key); });
    });
    connect(tvw_.get(), &ITreeCtrl::LButtonDown, this, [this](const QString& key, int x, int y) {
        errors::guard("frmDPageWizPane.tvwDPageObjects_LButtonDown(node,x,y)", errors::argValues(key, x, y),
                      [&] { treeLButtonDown(key); });
    });
    connect(tvw_.get(), &ITreeCtrl::LButtonDblClick, this, [this](const QString& key, int x, int y) {
        errors::guard("frmDPageWizPane.tvwDPageObjects_LButtonDblClick(node,x,y)", errors::argValues(key, x, y),
                      [&] { treeLButtonDblClick(key); });
    });
    connect(tvw_.get(), &ITreeCtrl::RButtonDown, this, [this](const QString& key, int x, int y) {
        errors::guard("frmDPageWizPane.tvwDPageObjects_RButtonDown(node,X,Y)", errors::argValues(key, x, y),
                      [&] { treeRButtonDown(key); });
    });
    addText(p, QStringLiteral("Keep adding additional data fields until you have accounted for all data in the "
                              "template data item (row).  Click 'Add Another Field' to create a new data field."));
    addText(p, QStringLiteral("To continue without adding an additional field, click Next."));
    HotLink* test = makeLink(QStringLiteral("lnkTestNow"), QStringLiteral("Run Test"), true, p);
    test->setToolTip(QStringLiteral("Test the datapage against the current page to identify any issues early."));
    linkRow(p, {makeLink(QStringLiteral("lnkAddNewField"), QStringLiteral("Add Another Field"), true, p), test},
            {makeLink(QStringLiteral("lnkNext6"), QStringLiteral("Next >"), false, p)});

    // 7 "Finish"
    p = addPage(QStringLiteral("Finish"), {}, QStringLiteral("Completing the Create Datapage Wizard"));
    addText(p, QStringLiteral(
        "You have successfully created a Datapage extraction template!  Leave the 'Run Test Extraction' checkbox "
        "checked to see the results of the datapage execution.  You can manually fine tune the Datapage using the "
        "Wendrake after this wizard completes.  Click Finish to complete."));
    chkRunTest_ = new QCheckBox(QStringLiteral("Run Test Extraction"), p);
    chkRunTest_->setObjectName(QStringLiteral("chkRunTest"));
    chkRunTest_->setChecked(true);
    p->layout()->addWidget(chkRunTest_);
    p->layout()->addWidget(addStill(p, QStringLiteral("wizFinish.png"), QStringLiteral("Image2")));
    linkRow(p, {makeLink(QStringLiteral("lnkPrev7"), QStringLiteral("< Back"), false, p)},
            {makeLink(QStringLiteral("lnkFinish"), QStringLiteral("Finish"), true, p)});

    // 8 "AddField"
    p = addPage(QStringLiteral("AddField"), QStringLiteral("4 of 5"), QStringLiteral("Add New Data Field"));
    addText(p, QStringLiteral("Creating a new data Field is a two step process:"));
    addText(p, QStringLiteral("1. In the Browser, select one of the fields that make up the template row.  The "
                              "underlying HTML source for the selected field will appear in the Selection Pane "
                              "below."));
    addText(p, QStringLiteral("2. In the Selection Pane, highlight the exact text to extract to the output data "
                              "store."));
    addText(p, QStringLiteral("Click Next to add the new data Field and continue."));
    aniField_ = picture(p, QStringLiteral("aniField"), QStringLiteral("aniField.gif"));
    linkRow(p, {makeLink(QStringLiteral("lnkPrev8"), QStringLiteral("< Back"), false, p)},
            {makeLink(QStringLiteral("lnkNext8"), QStringLiteral("Next >"), true, p)});

    // A click on a picture stops or restarts it. Each picture has its own flag, passed by
    // reference so that togglePicture() can update it.
    connect(aniBrowse_, &AnimatedPicture::MouseDown, this, [this](int button, int shift, float x, float y) {
        errors::guard("frmDPageWizPane.aniBrowse_MouseDown(Button,Shift,x,y)",
                      errors::argValues(button, shift, double(x), double(y)),
                      [this] { togglePicture(aniBrowse_, aniBrowseOn_); });
    });
    connect(aniDataset_, &AnimatedPicture::MouseDown, this, [this](int button, int shift, float x, float y) {
        errors::guard("frmDPageWizPane.aniDataset_MouseDown(Button,Shift,x,y)",
                      errors::argValues(button, shift, double(x), double(y)),
                      [this] { togglePicture(aniDataset_, aniDatasetOn_); });
    });
    connect(aniField_, &AnimatedPicture::MouseDown, this, [this](int button, int shift, float x, float y) {
        errors::guard("frmDPageWizPane.aniField_MouseDown(Button,Shift,x,y)",
                      errors::argValues(button, shift, double(x), double(y)),
                      [this] { togglePicture(aniField_, aniFieldOn_); });
    });
    tbsWizard_->setCurrentIndex(0);
}

void frmDPageWizPane::buildMenus()
{
    struct Tool {
        const char* id;
        const char* caption;
    };
    auto menu = [this](const char* id, const QList<Tool>& tools) {
        auto* m = new QMenu(this);
        m->setObjectName(QString::fromLatin1(id));
        // Cuts off the "ID_" prefix: ID_mnuDPage becomes mnuDPage.
        m->setTitle(QString::fromLatin1(id).mid(3));
        for (const Tool& t : tools) {
            // An entry with a null id stands for a separator, as in the field menu between Edit
            // and Delete.
            if (!t.id) {
                m->addSeparator();
                continue;
            }
            QAction* a = m->addAction(QString::fromLatin1(t.caption));
            // Copied into a string for the lambda, because the tool list is gone by the time the
            // user picks an entry.
            const QString toolId = QString::fromLatin1(t.id);
            a->setObjectName(toolId);
            connect(a, &QAction::triggered, this, [this, toolId] {
                errors::guard("frmDPageWizPane.SSActiveToolBars1_ToolClick(Tool)", errors::argValues(toolId),
                              [&] { ToolClick(toolId); });
            });
        }
        // treeRButtonDown() looks the menus up by these names and uses the result unchecked, so
        // both places have to change together.
        menus_.insert(m->objectName(), m);
    };
    menu("ID_mnuDPage", {{"ID_EditDPage", "Edit..."}});
    menu("ID_mnuDSet", {{"ID_EditDSet", "Edit..."}});
    menu("ID_mnuField", {{"ID_EditField", "Edit..."}, {nullptr, nullptr}, {"ID_DeleteField", "Delete"}});
}

// ---- state

QString frmDPageWizPane::currentKey() const { return tbsWizard_->currentKey(); }

void frmDPageWizPane::setLinkEnabled(const QString& name, bool on)
{
    // An unknown name would give a null link below, so it is turned away before either map is
    // used.
    if (!links_.contains(name))
        return;
    // The wish is stored even when it cannot take effect yet. With busy_ at 1, enabling lnkNext5
    // leaves it disabled, and applyLinkStates() switches it on once busy_ is back at 0.
    linkOn_.insert(name, on);
    links_.value(name)->setEnabled(on && (busy_ == 0 || !stepLinks().contains(name)));
}

void frmDPageWizPane::applyLinkStates()
{
    for (auto it = links_.cbegin(); it != links_.cend(); ++it)
        it.value()->setEnabled(linkOn_.value(it.key()) && (busy_ == 0 || !stepLinks().contains(it.key())));
}

void frmDPageWizPane::beginBusy()
{
    // Busy phases nest, so each call needs its own endBusy(); BusyScope pairs them even when an
    // exception leaves the step.
    ++busy_;
    applyLinkStates();
}

// Returns false when the pane is closed or has just been closed here, so that a caller knows not
// to go on with the step.
bool frmDPageWizPane::endBusy()
{
    // A surplus call leaves the count at 0; a negative count would keep the step links off, since
    // they are enabled only at exactly 0.
    if (busy_ > 0)
        --busy_;
    applyLinkStates();
    // Carries out a Close clicked during the work. It waits for the outermost phase: going from 2
    // to 1 does not close yet.
    if (busy_ == 0 && closeRequested_) {
        closePane();
        return false;
    }
    return !closed_;
}

void frmDPageWizPane::closePane()
{
    // Close, Finish, a delayed close and a failed start all end here; whichever comes second finds
    // the work done.
    if (closed_)
        return;
    // Set before the clean-up starts, so a call that comes back here while the helper or the host
    // is working returns at once.
    closed_ = true;
    closeRequested_ = false;
    tmrOccurCtCalc_->stop();
    // Each release has a guard of its own, so that one failure does not leave the remaining locks
    // in place.
    errors::ignoreFailure([this] { helper_->RemoveFromTreePane(); });
    errors::ignoreFailure([this] { host_.setIsWizLock(false); });
    errors::ignoreFailure([this] { host_.setIsBrowseLock(false); });
    errors::ignoreFailure([this] { helper_->UnlockSelRTB(); });
    hide();
    // The call may come from the click of a link the pane owns. Deleting at once would destroy
    // that link inside its own signal, so deletion waits for the event loop.
    deleteLater();
}

void frmDPageWizPane::evalNext5()
{
    // currentText() is empty while nothing is selected, for example in an empty list. 'None of the
    // Above' is an entry like the others and enables Next as well.
    setLinkEnabled(QStringLiteral("lnkNext5"), !cboOccurCt_->currentText().isEmpty());
}

void frmDPageWizPane::togglePicture(AnimatedPicture* picture, bool& flag)
{
    if (flag) {
        picture->StopRender();
        flag = false;
    } else {
        picture->StartRender();
        flag = true;
    }
}

// ---- Enter and focus

void frmDPageWizPane::DoEnter()
{
    // Enter would otherwise reach a step in the middle of its work, or a pane that only waits for
    // its deletion.
    if (busy_ > 0 || closed_)
        return;
    // busy_ is 0 here, so linkOn_ agrees with what the links show.
    QSet<QString> enabled;
    for (auto it = linkOn_.cbegin(); it != linkOn_.cend(); ++it)
        if (it.value())
            enabled.insert(it.key());
    // On Step2 with lnkNext3 off the target is lnkPrev3, so Enter goes back; on Step5 it is
    // lnkAddNewField, not Next. A key outside the table gives an empty name, for which links_ has
    // no link.
    const QString target = WizardNav::enterTarget(WizardNav::Table::WizardPane, currentKey(), enabled);
    if (HotLink* l = links_.value(target))
        l->click();  // a disabled link does nothing
}

void frmDPageWizPane::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Accepting the event keeps Enter from travelling on to the editor window around the pane.
        e->accept();
        errors::guard("frmDPageWizPane.Form_KeyDown(KeyCode,Shift)", errors::argValues(13, int(e->modifiers())),
                      [this] { DoEnter(); });
        return;
    }
    QWidget::keyPressEvent(e);
}

void frmDPageWizPane::mouseMoveEvent(QMouseEvent* e)
{
    // The stack takes the focus back as soon as the mouse moves over the pane, so that Enter works
    // for the wizard again after the user has been in the browser or the selection pane.
    tbsWizard_->setFocus();
    QWidget::mouseMoveEvent(e);
}

void frmDPageWizPane::mousePressEvent(QMouseEvent* e)
{
    tbsWizard_->setFocus();
    QWidget::mousePressEvent(e);
}

bool frmDPageWizPane::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == tbsWizard_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            k->accept();
            errors::guard("frmDPageWizPane.tbsWizard_KeyDown(KeyCode,Shift)", errors::argValues(13, int(k->modifiers())),
                          [this] { DoEnter(); });
            // The event ends here. If it went on unhandled, it would climb to keyPressEvent() and
            // DoEnter() would run a second time, perhaps on the next step.
            return true;
        }
    }
    if (watched == cboOccurCt_) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Arrow keys carry no text and Enter carries an unprintable character, so both get
            // past this test; letters and digits are held back and cannot jump to an entry.
            const bool printable = !k->text().isEmpty() && k->text().at(0).isPrint();
            // The key has not reached the list yet, so this judges the entry from before it; a
            // change the key then makes is picked up through currentIndexChanged.
            errors::guard("frmDPageWizPane.cboOccurCt_KeyPress(KeyAscii)", errors::argValues(k->text()),
                          [this] { evalNext5(); });
            if (printable)
                return true;  // nothing typed reaches the list
        } else if (e->type() == QEvent::FocusOut) {
            errors::guard("frmDPageWizPane.cboOccurCt_LostFocus", errors::argValues(), [this] { evalNext5(); });
        }
    }
    // The list keeps its focus while the user works it.
    if (e->type() == QEvent::MouseMove && watched != tbsWizard_ && watched != cboOccurCt_ && qobject_cast<QWidget*>(watched))
        tbsWizard_->setFocus();
    return QWidget::eventFilter(watched, e);
}

// ---- links

void frmDPageWizPane::onLink(const QString& name)
{
    // For lnkNext1 the label reads frmDPageWizPane.lnkNext1_BeforeLink(Cancel). The temporary byte
    // array lives until guard() returns, so the pointer into it holds for the whole run of the
    // link.
    errors::guard(label(name + QStringLiteral("_BeforeLink(Cancel)")).toUtf8().constData(), errors::argValues(false),
                  [&] { runLink(name); });
}

void frmDPageWizPane::runLink(const QString& name)
{
    CFrmDPageWizHelper& h = *helper_;
    // Some helper calls below can end with the pane deleted. A branch that goes on to use members
    // after such a call has to test self first.
    QPointer<frmDPageWizPane> self(this);
    if (name == QLatin1String("lnkShowHide")) {
        // Closing now would pull the pane away from under the step that is still working, so the
        // wish is only noted and endBusy() fulfils it.
        if (busy_ > 0)
            closeRequested_ = true;
        else
            closePane();
    } else if (name == QLatin1String("lnkNext1")) {
        h.NextTab(1);
        aniBrowse_->RenderFrame(1);
        aniBrowse_->StartRender();
        aniBrowseOn_ = true;
    } else if (name == QLatin1String("lnkPrev2")) {
        h.PrevTab(1);
        aniBrowse_->RenderFrame(1);
    } else if (name == QLatin1String("lnkNext2")) {
        // Next does nothing until there is a document plugin, an open document and a completely
        // loaded page; the user stays on the step and can click again.
        if (!host_.hasDocPlugin() || !host_.hasActiveDocument() || !host_.IsPageComplete())
            return;
        h.AddDataPage();  // the rest follows once the page has loaded
    } else if (name == QLatin1String("lnkPrev3")) {
        h.PrevTab(1);
        host_.setIsBrowseLock(false);
    } else if (name == QLatin1String("lnkNext3")) {
        // Two steps lead from Step2 to Step4, past the manual selection of Step3, which is reached
        // through lnkStep3Advanced.
        h.NextTab(2);
        aniDataset_->StopRender();
        aniDataset_->RenderFrame(1);
        // A count left from an earlier visit must not let the user pass; evalNext5() enables the
        // link again once the list has a selection.
        setLinkEnabled(QStringLiteral("lnkNext5"), false);
        // Lasts to the end of the branch, so the step links are off while the helper works and
        // come back even if it throws.
        BusyScope busy(*this);
        h.AutoSelectEntStart();
    } else if (name == QLatin1String("lnkStep3Advanced")) {
        h.NextTab(1);
    } else if (name == QLatin1String("lnkSelPaneStep3") || name == QLatin1String("lnkSelPaneStep3_2")) {
        h.BlinkSelPane();
    } else if (name == QLatin1String("lnkPrev4")) {
        h.PrevTab(1);
        aniDataset_->RenderFrame(1);
    } else if (name == QLatin1String("lnkNext4")) {
        setLinkEnabled(QStringLiteral("lnkNext5"), false);
        h.NextTab(1);
        BusyScope busy(*this);
        h.ManualSelectEntStart();
    } else if (name == QLatin1String("lnkPrev5")) {
        h.UnlockSelRTB();
        // Goes from Step4 to Step2, also when the user came by way of the manual selection in
        // Step3.
        h.PrevTab(2);
        aniDataset_->RenderFrame(1);
    } else if (name == QLatin1String("lnkNext5")) {
        h.EvalOccurCount();
        // No move is made here, and the pane may be gone after the count was evaluated, so nothing
        // below may run unchecked.
        if (!self)
            return;
        h.UnlockSelRTB();
        host_.setSelPaneSelection(0, 0);
        aniField_->RenderFrame(1);
        aniField_->StartRender();
        aniFieldOn_ = true;
    } else if (name == QLatin1String("lnkAddNewField")) {
        // Opened from Step5, the AddField step has a place to go back to, so its Back link is
        // enabled before the move.
        setLinkEnabled(QStringLiteral("lnkPrev8"), true);
        h.NextTab(2);
        aniField_->RenderFrame(1);
        aniField_->StartRender();
    } else if (name == QLatin1String("lnkTestNow")) {
        h.TestExtractDpage();
    } else if (name == QLatin1String("lnkNext6")) {
        h.NextTab(1);
    } else if (name == QLatin1String("lnkPrev7")) {
        h.PrevTab(1);
    } else if (name == QLatin1String("lnkFinish")) {
        if (chkRunTest_->isChecked()) {
            // The test runs while the pane is still open; if the pane vanishes during it, there is
            // nothing left to close.
            h.TestExtractDpage();
            if (!self)
                return;
        }
        closePane();
    } else if (name == QLatin1String("lnkPrev8")) {
        h.PrevTab(2);
    } else if (name == QLatin1String("lnkNext8")) {
        h.AddField();
        if (!self)
            return;
        // The tree is brought up to date before the move back, so Step5 already lists the new
        // field when it appears.
        h.SynchTreeView();
        h.PrevTab(2);
    }
}

void frmDPageWizPane::afterDataPageLoaded()
{
    // Completes what lnkNext2 began: the click only starts the datapage, and the move from Step1
    // to Step2 happens here, together with the change from the browse picture to the dataset
    // picture.
    helper_->NextTab(1);
    aniBrowse_->StopRender();
    aniDataset_->RenderFrame(1);
    aniDataset_->StartRender();
    aniDatasetOn_ = true;
}

// ---- the tree

void frmDPageWizPane::activateNode(const QString& key)
{
    // Remembered for every node, including those that stand for no object, because the Delete
    // command in ToolClick() works on this key and not on the active object.
    clickedNode_ = key;
    // Only datapage, dataset and field nodes stand for objects.
    if (!key.isEmpty() && QStringLiteral("DEA").contains(key.at(0)))
        host_.makeActive(key);
}

void frmDPageWizPane::treeAfterSelChange(const QString& key)
{
    if (key.isEmpty() || !tvw_->IsValid(key))
        return;
    activateNode(key);
}

void frmDPageWizPane::treeLButtonDown(const QString& key)
{
    // A click on the node already selected changes no selection, so treeAfterSelChange() stays
    // silent; this handler makes that node active again.
    if (tvw_->IsValid(key))
        activateNode(key);
}

void frmDPageWizPane::treeLButtonDblClick(const QString& key)
{
    if (tvw_->IsValid(key)) {
        activateNode(key);
        // The pane may be closed while the property dialog is open, so it is tested before the
        // tree is touched.
        QPointer<frmDPageWizPane> self(this);
        editActive(key.at(0));
        if (!self)
            return;
    }
    // Runs after the dialog, so that a changed name shows, and also when the double click met no
    // valid node.
    helper_->SynchTreeView();
}

void frmDPageWizPane::treeRButtonDown(const QString& key)
{
    if (!tvw_->IsValid(key))
        return;
    // Comes before the menu, because its commands carry no node: Edit opens the active object and
    // Delete takes clickedNode_.
    activateNode(key);
    QString id;
    switch (key.at(0).unicode()) {
    case 'D':
        id = QStringLiteral("ID_mnuDPage");
        break;
    case 'E':
        id = QStringLiteral("ID_mnuDSet");
        break;
    case 'A':
        id = QStringLiteral("ID_mnuField");
        break;
    // Nodes of other kinds become the clicked node but get no menu.
    default:
        return;
    }
    // popup() returns at once; the choice arrives later in ToolClick(), when another object may
    // have become active.
    menus_.value(id)->popup(QCursor::pos());
}

void frmDPageWizPane::editActive(QChar kind)
{
    // Without an editObject callback in the options editing does nothing. The dialog gets the
    // editor's window as its owner, not the pane, which may go away first.
    if (options_.editObject && (kind == QLatin1Char('D') || kind == QLatin1Char('E') || kind == QLatin1Char('A')))
        options_.editObject(kind, host_.editorWindow());
}

void frmDPageWizPane::ToolClick(const QString& id)
{
    QPointer<frmDPageWizPane> self(this);
    // Stays null unless the command is one of the three edits, which is how the test below tells
    // them from Delete.
    QChar kind;
    if (id == QLatin1String("ID_EditDPage"))
        kind = QLatin1Char('D');
    else if (id == QLatin1String("ID_EditDSet"))
        kind = QLatin1Char('E');
    else if (id == QLatin1String("ID_EditField"))
        kind = QLatin1Char('A');
    if (!kind.isNull()) {
        editActive(kind);
        // The pane may have gone while the dialog was open, and helper_ with it.
        if (self)
            helper_->SynchTreeView();
        return;
    }
    if (id != QLatin1String("ID_DeleteField"))
        return;
    // The clicked node names both the field deleted and the node removed,
    // whatever became active meanwhile.
    const QString key = clickedNode_;
    // A key that names no field yields nothing here, and then nothing is deleted.
    auto attrib = host_.attribOf(key);
    if (!attrib)
        return;
    // Asked before the deletion, while the field still exists to be compared with the active one.
    const bool wasActive = host_.activeAttribIs(key);
    attrib->Delete();
    if (wasActive)
        host_.clearActiveAttrib();
    // The node goes first and the tree is synchronised afterwards, so the pane's copy no longer
    // lists the deleted field.
    helper_->DeleteNodeFromBrowser(key);
    helper_->SynchTreeView();
}
