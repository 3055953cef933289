/*
 * Builds the wizard window with one stacked page for each step key and runs it from three links. A
 * click on a link asks WizardNavigation for a move and carries it out, while the helper fills the
 * steps and saves the result. Controls are registered by name in controls_ when they are built,
 * and text(), setText(), value(), setValue(), setEnabled() and setFocus() reach them through that
 * table. The pages must therefore exist before anything is looked up by name. mode_ remembers the
 * list source between Next and Back.
 */
#include "editor/webtools/frmAutomationWizard.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "editor/shell/COpenDpageDialog.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/testrun/HotLink.h"
#include "editor/webtools/CFrmAutomationHelper.h"
#include "editor/webtools/IWizardTask.h"
#include "editor/webtools/WizardNavigation.h"
#include "errors/ExceptionHandler.h"
#include "errors/frmShowError.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"

namespace {

// The line break text() gives to callers and setText() accepts from them; the edit boxes
// themselves work with a bare "\n".
const QString kCrLf = QStringLiteral("\r\n");

// The title picture of the wizard's steps.
QLabel* picture(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("imgTitle"));
    l->setPixmap(QPixmap(paths::resourceRoot() + QStringLiteral("/images/webtools/Title.png")));
    l->setAlignment(Qt::AlignTop | Qt::AlignRight);
    return l;
}

QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// Names the widget and registers it in controls_, which makes it reachable through control().
// Registering a second widget under the same name would replace the first, so names must be unique
// across all steps. The widget is returned in its own type so that calls can be nested in layout
// code.
template <class T>
T* frmAutomationWizard::add(T* widget, const QString& name, const QString& tip)
{
    widget->setObjectName(name);
    if (!tip.isEmpty())
        widget->setToolTip(tip);
    controls_.insert(name, widget);
    return widget;
}

// The order matters: the tree must exist before the steps are built, and the steps before the
// helper and the connection button are set up.
frmAutomationWizard::frmAutomationWizard(std::shared_ptr<IWizardTask> task, QWidget* owner,
                                         std::shared_ptr<IExcelLists> excel)
    : QDialog(owner), task_(std::move(task)), helper_(std::make_unique<CFrmAutomationHelper>(std::move(excel)))
{
    setObjectName(QStringLiteral("frmAutomationWizard"));
    setWindowTitle(QStringLiteral("Browser Scraping Wizard"));
    setModal(true);
    // Created ahead of the steps because the DPage page takes over this tree's widget.
    tree_ = std::make_unique<TreeCtrl>(this);
    tree_->setCheckable(true);
    // The default chooser is the system's folder dialog, opened at the proposed path; it gives an
    // empty string when cancelled.
    folderChooser_ = [](QWidget* w, const QString& proposed) {
        return QFileDialog::getExistingDirectory(w, QString(), proposed);
    };
    datapageChooser_ = [](QWidget* w, const QString& caption) { return COpenDpageDialog().ShowOpenDPage(caption, w); };

    steps_ = new QStackedWidget(this);
    steps_->setObjectName(QStringLiteral("TabCtrl"));
    // Pages are added in the order of stepKeys(), so a page's index in the stack equals its key's
    // index in that list. currentStep() and SelectTabByKey() both rely on this.
    for (const QString& key : WizardNavigation::stepKeys()) {
        QWidget* page = buildStep(key);
        page->setObjectName(QStringLiteral("step") + key);
        steps_->addWidget(page);
    }

    lnkBack_ = add(new HotLink(QStringLiteral("<Back"), this), QStringLiteral("lnkBack"));
    // One link serves as both Next and Finish: the name stays lnkFinish while clickNext() changes
    // the caption.
    lnkFinish_ = add(new HotLink(QStringLiteral("Next>"), this), QStringLiteral("lnkFinish"),
                     QStringLiteral("If you can't click 'Finish' you are missing required fields."));
    lnkCancel_ = add(new HotLink(QStringLiteral("Cancel"), this), QStringLiteral("lnkCancel"));
    connect(lnkBack_, &HotLink::linkActivated, this, &frmAutomationWizard::clickBack);
    connect(lnkFinish_, &HotLink::linkActivated, this, &frmAutomationWizard::clickNext);
    connect(lnkCancel_, &HotLink::linkActivated, this, &frmAutomationWizard::clickCancel);

    mnuDpage_ = new QMenu(this);
    mnuDpage_->setObjectName(QStringLiteral("mnuDpage"));
    QAction* setUrl = mnuDpage_->addAction(QStringLiteral("Set Column Type as Url"));
    setUrl->setObjectName(QStringLiteral("mnuSetColTypeUrl"));
    // The menu acts through the helper, and popupDpageMenu() is what opens it.
    connect(setUrl, &QAction::triggered, this, [this] {
        GM_TRY { helper_->SetColTypeUrl(); }
        GM_TOP_CATCH("frmAutomationWizard.mnuSetColTypeUrl_Click")
    });
    // The tree reports the click relative to its viewport, while a popup menu needs a screen
    // position, so the point is mapped before it is passed on.
    connect(tree_.get(), &ITreeCtrl::RButtonDown, this, [this](const QString& key, int x, int y) {
        GM_TRY { helper_->DPageTreeRButtonDown(key, tree_->widget()->viewport()->mapToGlobal(QPoint(x, y))); }
        GM_TOP_CATCH("frmAutomationWizard.DPageTree_RButtonDown(node,x,y)", key, x, y)
    });

    auto* links = new QHBoxLayout;
    links->addStretch(1);
    links->addWidget(lnkBack_);
    links->addWidget(lnkFinish_);
    links->addWidget(lnkCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(steps_, 1);
    layout->addLayout(links);
    resize(620, 470);

    // The helper receives the window only now, when the steps and links it may ask for by name are
    // in place.
    helper_->TheForm(this);
    // Starts with no builder, which disables the button. The SQL step must have been built by now,
    // or control() would throw out of the constructor.
    setConnectionBuilder({});
}

frmAutomationWizard::~frmAutomationWizard()
{
    // Nothing may reach this window through its controller while it goes.
    helper_->TheForm(nullptr);
}

// An empty builder is allowed and disables cmdCreateCnStr; setting a callable one later enables it
// again.
void frmAutomationWizard::setConnectionBuilder(ConnectionBuilder builder)
{
    connectionBuilder_ = std::move(builder);
    control(QStringLiteral("cmdCreateCnStr"))->setEnabled(bool(connectionBuilder_));
}

// Puts a title panel above the body and returns the whole page. The body arrives without a parent
// and belongs to the page from here on, so callers must not delete it.
QWidget* frmAutomationWizard::titled(const QString& title, const QString& description, QWidget* body)
{
    auto* page = new QWidget(steps_);
    auto* panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("pnlStep1Title"));
    panel->setAutoFillBackground(true);
    // Together with the automatic fill this paints the panel in the palette's base colour, setting
    // it off from the page below.
    panel->setBackgroundRole(QPalette::Base);
    auto* t = new QLabel(title, panel);
    // A changed copy of the label's own font keeps the family and size and alters just the weight.
    QFont bold = t->font();
    bold.setBold(true);
    t->setFont(bold);
    auto* texts = new QVBoxLayout;
    texts->addWidget(t);
    texts->addWidget(wrapped(description, panel));
    auto* p = new QHBoxLayout(panel);
    p->addLayout(texts, 1);
    p->addWidget(picture(panel));
    auto* v = new QVBoxLayout(page);
    v->addWidget(panel);
    body->setParent(page);
    v->addWidget(body, 1);
    return page;
}

// Builds the page of one step, each branch returning its own. A key that matches no branch falls
// through to the DPage layout at the end, so a new step key needs its own branch. Meant to run
// once for each key: a second run would register the same control names again, and the single tree
// would move to the newer page.
QWidget* frmAutomationWizard::buildStep(const QString& key)
{
    // Made before the key is known; the branches that use titled() hand it over there.
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    if (key == QLatin1String("Welcome") || key == QLatin1String("Finish")) {
        const bool welcome = key == QLatin1String("Welcome");
        auto* page = new QWidget(steps_);
        auto* outer = new QHBoxLayout(page);
        outer->addWidget(picture(page), 0, Qt::AlignTop);
        auto* pv = new QVBoxLayout;
        outer->addLayout(pv, 1);
        auto* title = new QLabel(welcome ? QStringLiteral("Browser Scraping Wizard")
                                         : QStringLiteral("Completing the Browser Scraping Wizard"),
                                 page);
        QFont big = title->font();
        big.setBold(true);
        // Four points above the label's normal size, so a 9 point font gives a 13 point title.
        big.setPointSize(big.pointSize() + 4);
        title->setFont(big);
        pv->addWidget(title);
        pv->addWidget(wrapped(
            welcome ? QStringLiteral("This wizard guides you through the process of creating a list of Urls that will "
                                     "be automatically loaded in the Wendrake's browser and extracted with the currently "
                                     "open datapage.  Before we begin, if you need to log in to a website, please "
                                     "cancel now, log in and restart this wizard.")
                    : QStringLiteral("Congratulations, you have successfully configured the Wendrake to automatically "
                                     "navigate to and extract data.  When you click finish, the browser will begin the "
                                     "automated extraction.  So, sit back, relax, and watch while it all happens before "
                                     "your eyes.  If you need to pause the extraction, or wish to start over press the "
                                     "pause on the toolbar."),
            page));
        pv->addStretch(1);
        // These two steps have a layout of their own and never use the prepared body. It has no
        // parent that would delete it, so it is deleted here, and its layout goes with it.
        delete body;
        return page;
    }
    if (key == QLatin1String("SelectType")) {
        auto* frame = new QGroupBox(QStringLiteral("Select Url List Source"), body);
        auto* f = new QVBoxLayout(frame);
        struct Option {
            const char* name;
            const char* caption;
            const char* tip;
        };
        // The names must match WizardNavigation::optionOrder(), because next() asks value() for
        // each of them and an unregistered name raises a Failure. The order here is just the order
        // on screen.
        const Option options[] = {
            {"optFileList_Excel", "Excel Spreadsheet  [recommended] (Intermediate)",
             "Create a spreadsheet to use as the source of your list.  Very handy if you need change the list "
             "frequently or to generate an incrementing url list."},
            {"optFileList_Manual", "Manually Enter the List (Novice)",
             "This is a good choice for testing, and whenever there is a list of known, unchanging urls."},
            {"optFileList_SQL", "SQL Statement and Connection String (Advanced)", "If you know SQL, you know what to do."},
            {"optFileList_DPage", "Field in Another Datapage (Intermediate) - This is called linking Datapages.",
             "This option allows you to tie the results of one datapage extraction to another.  This allows you to "
             "crawl hierarchies of data in a very precise way."},
            {"optFileList_Folder", "File Folder (Novice)",
             "Use this option if you have already downloaded the web pages locally, perhaps via a crawler/spider "
             "task."},
        };
        // The buttons share the frame as parent, which makes them exclude each other. At most one
        // is chosen, so the order in which next() tests them does not change its answer.
        for (const Option& o : options)
            f->addWidget(add(new QRadioButton(QString::fromLatin1(o.caption), frame), QString::fromLatin1(o.name),
                             QString::fromLatin1(o.tip)));
        v->addWidget(frame);
        v->addStretch(1);
        return titled(QStringLiteral("Url List"),
                      QStringLiteral("How would you like to provide a list of urls to extract?  This setting is for "
                                     "this run of the wizard only and will not be saved. "),
                      body);
    }
    if (key == QLatin1String("Excel")) {
        auto* frame = new QGroupBox(QStringLiteral("List from Excel"), body);
        auto* f = new QVBoxLayout(frame);
        // Shares its parent with optExistingExcel below, so choosing one clears the other.
        auto* create = add(new QRadioButton(frame), QStringLiteral("optCreateExcel"));
        auto* row1 = new QHBoxLayout;
        row1->addWidget(create);
        row1->addWidget(wrapped(QStringLiteral("Create a new Excel spreadsheet that you can fill with urls or form "
                                               "submit statements.  Each time the package is run, it gets the data "
                                               "diirectly from the spreadsheet, so the data within it can be fresh and "
                                               "dynamic."),
                                frame),
                        1);
        f->addLayout(row1);
        auto* row2 = new QHBoxLayout;
        row2->addWidget(add(new QLineEdit(frame), QStringLiteral("txtExcelNew"),
                            QStringLiteral("Click Save As... or type the full path to a new (non-existing) Microsoft "
                                           "Excel Spreadsheet")),
                        1);
        // This button, the name box and the four check boxes that follow form the half of the step
        // that chooseExcel(true) enables.
        auto* saveAs = add(new QPushButton(QStringLiteral("Save As..."), frame), QStringLiteral("cmdExcelSaveAs"));
        row2->addWidget(saveAs);
        f->addLayout(row2);
        f->addWidget(add(new QCheckBox(QStringLiteral("Load List with Sample Data"), frame),
                         QStringLiteral("chkExcelSampleData"),
                         QStringLiteral("When creating the Excel spreadsheet, sample data will be created to "
                                        "illustrate how to use it as a file list.")));
        auto* formulas = add(new QCheckBox(QStringLiteral("Include Sample Formulas"), frame),
                             QStringLiteral("chkExcelFormulas"),
                             QStringLiteral("Formulas can be used to combine and calculate urls from multiple cells.  "
                                            "This option creates the spreadsheet with sample formulas."));
        f->addWidget(formulas);
        f->addWidget(add(new QCheckBox(QStringLiteral("Launch the Spreadsheet in Excel Now"), frame),
                         QStringLiteral("chkOpenExcelNow"),
                         QStringLiteral("After creating the Excel Spreadsheet, Glenmarrow will launch the spreadsheet "
                                        "in Excel")));
        f->addWidget(add(new QCheckBox(QStringLiteral("Include Column Headers"), frame),
                         QStringLiteral("chkColumnHeaders"),
                         QStringLiteral("Creates the Excel spreadsheet with a row for column headers.")));
        auto* existing = add(new QRadioButton(frame), QStringLiteral("optExistingExcel"));
        auto* row3 = new QHBoxLayout;
        row3->addWidget(existing);
        row3->addWidget(wrapped(QStringLiteral("...or connect to an existing Excel spreadsheet. "), frame), 1);
        f->addLayout(row3);
        auto* row4 = new QHBoxLayout;
        row4->addWidget(add(new QLineEdit(frame), QStringLiteral("txtExcelExisting"),
                            QStringLiteral("Click Browse... or type the full path to an existing Excel Spreadsheet.")),
                        1);
        auto* browse = add(new QPushButton(QStringLiteral("Browse..."), frame), QStringLiteral("cmdExcelBrowse"));
        row4->addWidget(browse);
        f->addLayout(row4);
        f->addWidget(add(new QCheckBox(QStringLiteral("The existing file's first row is column headers."), frame),
                         QStringLiteral("chkExcelExistingHasColHdrs"),
                         QStringLiteral("Select this option if the first row of the existing Excel Spreadsheet not "
                                        "data, but column headers.")));
        f->addWidget(new QLabel(
            QStringLiteral(" Note:  The list is expected to be in the first column (A) of the first sheet (Sheet1)."),
            frame));
        v->addWidget(frame);
        // toggled is also raised for the button being cleared. Acting only on "on" means a switch
        // between the two choices runs chooseExcel() once, with the new choice.
        connect(create, &QRadioButton::toggled, this, [this](bool on) {
            GM_TRY {
                if (on)
                    chooseExcel(true);
            }
            GM_TOP_CATCH("frmAutomationWizard.optCreateExcel_Click(Value)", on)
        });
        // The counterpart for the existing file: it enables the lower half and disables the upper
        // one.
        connect(existing, &QRadioButton::toggled, this, [this](bool on) {
            GM_TRY {
                if (on)
                    chooseExcel(false);
            }
            GM_TOP_CATCH("frmAutomationWizard.optExistingExcel_Click(Value)", on)
        });
        // Ticking the formulas ticks the sample data as well. It works in that direction only:
        // clearing the formulas leaves the sample data ticked.
        connect(formulas, &QCheckBox::toggled, this, [this](bool on) {
            GM_TRY {
                if (on)
                    setValue(QStringLiteral("chkExcelSampleData"), true);
            }
            GM_TOP_CATCH("frmAutomationWizard.chkExcelFormulas_Click(Value)", on)
        });
        connect(saveAs, &QPushButton::clicked, this, [this] {
            GM_TRY {
                const QString name = prompter().saveFile(QString(), QStringLiteral("Excel Files (*.xlsx)"),
                                                         dialogFileName_);
                if (!name.isEmpty()) {
                    // Kept for the next Excel dialog, whether Save As or Browse, which is given
                    // this name as its last argument.
                    dialogFileName_ = name;
                    // A path typed straight into txtExcelNew does not pass through here and so is
                    // not marked as confirmed.
                    confirmedNew_ = name;  // the dialog asked about replacing it
                }
                setText(QStringLiteral("txtExcelNew"), dialogFileName_);
            }
            GM_TOP_CATCH("frmAutomationWizard.cmdExcelSaveAs_Click")
        });
        connect(browse, &QPushButton::clicked, this, [this] {
            GM_TRY {
                const QString name = prompter().openFile(QString(), QStringLiteral("Excel Files (*.xlsx *.xls)"),
                                                         dialogFileName_);
                if (!name.isEmpty())
                    dialogFileName_ = name;
                setText(QStringLiteral("txtExcelExisting"), dialogFileName_);
            }
            GM_TOP_CATCH("frmAutomationWizard.cmdExcelBrowse_Click")
        });
        return titled(QStringLiteral("Get List from Excel"),
                      QStringLiteral("You can use an Excel spreadsheet to provide a list of urls or form submit "
                                     "statements.  If you would like, Tallowind can create one for you complete with "
                                     "sample data and formulas."),
                      body);
    }
    if (key == QLatin1String("Manual")) {
        v->addWidget(new QLabel(
            QStringLiteral("Enter one web url, local file path, or form submit statement per line. "), body));
        auto* box = add(new QPlainTextEdit(body), QStringLiteral("rtbManualEntry"),
                        QStringLiteral("One Url, file, or folder per line."));
        // Each line is one entry, so a long address stays on a single visible line and cannot be
        // mistaken for two.
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        v->addWidget(box, 1);
        return titled(QStringLiteral("Enter a List Manually"),
                      QStringLiteral("You can enter a list of urls or form submit statements manually.  Enter one per "
                                     "line in the text window below.  "),
                      body);
    }
    if (key == QLatin1String("Folder")) {
        auto* frame = new QGroupBox(QStringLiteral("Select a Local Folder"), body);
        auto* f = new QVBoxLayout(frame);
        auto* row = new QHBoxLayout;
        row->addWidget(add(new QLineEdit(frame), QStringLiteral("txtFolder"),
                           QStringLiteral("Click Browse... or type the full path of a local directory that contains "
                                          "html files that you want to extract data from.")),
                       1);
        auto* browse = add(new QPushButton(QStringLiteral("Browse..."), frame), QStringLiteral("cmdFolderBrowse"));
        row->addWidget(browse);
        f->addLayout(row);
        f->addWidget(add(new QCheckBox(QStringLiteral("Include Subfolders"), frame), QStringLiteral("chkSubFolders"),
                         QStringLiteral("Check this option if you want to process all the files in the directory as "
                                        "well as all files in any of its child directories.")));
        f->addWidget(wrapped(
            QStringLiteral("Browse to the local directory that contains html pages that you want to process."), frame));
        v->addWidget(frame);
        v->addStretch(1);
        // The chooser gets the present text of txtFolder as its proposal, and the focus returns to
        // that box so that the path can be edited.
        connect(browse, &QPushButton::clicked, this, [this] {
            GM_TRY {
                const QString folder = folderChooser_ ? folderChooser_(this, text(QStringLiteral("txtFolder")))
                                                      : QString();
                dialogFileName_ = folder;
                setText(QStringLiteral("txtFolder"), folder);
                setFocus(QStringLiteral("txtFolder"));
            }
            GM_TOP_CATCH("frmAutomationWizard.cmdFolderBrowse_Click")
        });
        return titled(QStringLiteral("Get All the Files in a Local Folder"),
                      QStringLiteral("You can process all the files in a local folder.  This is especially useful if "
                                     "you have already downloaded webpages (perhaps with the web crawler) and wish to "
                                     "extract data from them."),
                      body);
    }
    if (key == QLatin1String("SQL")) {
        auto* frame = new QGroupBox(QStringLiteral("Build SQL List"), body);
        auto* f = new QVBoxLayout(frame);
        f->addWidget(wrapped(QStringLiteral("Connect to the data source using OLEDB (recommended) or ODBC.   Be sure to "
                                            "include the username and password if required."),
                             frame));
        auto* row = new QHBoxLayout;
        row->addWidget(add(new QLineEdit(frame), QStringLiteral("txtCnStr"),
                           QStringLiteral("Click Build Connection... to construct a connection to an OLEDB or ODBC "
                                          "datastore.")),
                       1);
        // setConnectionBuilder() looks this button up by name to enable or disable it.
        auto* build = add(new QPushButton(QStringLiteral("Build Connection..."), frame), QStringLiteral("cmdCreateCnStr"));
        row->addWidget(build);
        f->addLayout(row);
        f->addWidget(wrapped(QStringLiteral("Enter an SQL statement that returns a list of urls, file paths, or form "
                                            "submit statements in the text window below.  The first column of a "
                                            "multi-column result must be the list."),
                             frame));
        f->addWidget(add(new QPlainTextEdit(frame), QStringLiteral("txtSQL"),
                         QStringLiteral("Type an SQL SELECT Statement that returns a list of urls in the first column "
                                        "of the result.")),
                     1);
        v->addWidget(frame, 1);
        // The builder receives the present connection string and its answer replaces the text of
        // the box, so an existing connection can be amended. Focus then moves on to the statement,
        // the next thing to fill in.
        connect(build, &QPushButton::clicked, this, [this] {
            GM_TRY {
                if (connectionBuilder_)
                    setText(QStringLiteral("txtCnStr"), connectionBuilder_(this, text(QStringLiteral("txtCnStr"))));
                setFocus(QStringLiteral("txtSQL"));
            }
            GM_TOP_CATCH("frmAutomationWizard.cmdCreateCnStr_Click")
        });
        return titled(QStringLiteral("Get List from SQL Statement"),
                      QStringLiteral("Building a url or form submit statement list from SQL is the most powerful way "
                                     "to generate a list.  It is not, however, the most intuitive.  Using SQL you can "
                                     "connect to any number of data sources and slice and dice the data to suit your "
                                     "needs.  A sample SQL \"SELECT\" statement is provided below.  "),
                      body);
    }
    // DPage
    v->addWidget(wrapped(QStringLiteral("1. Select an existing datapage that has a url column you can use as a url "
                                        "list.  Obviously, the column must contain data, which means the datapage must "
                                        "have been run at least once before."),
                         body));
    auto* select = add(new QPushButton(QStringLiteral("Select from All Datapages..."), body),
                       QStringLiteral("cmdSelectDPage"));
    v->addWidget(select, 0, Qt::AlignLeft);
    v->addWidget(new QLabel(QStringLiteral("2. Now, select a url field."), body));
    // The tree was created under the dialog by the constructor; here its widget moves into this
    // step.
    QWidget* tree = tree_->widget();
    tree->setParent(body);
    // Registering the tree's widget lets setEnabled() and setFocus() reach it by name. text() and
    // value() would throw for it, as it is neither a text box nor a button.
    add(tree, QStringLiteral("DPageTree"),
        QStringLiteral("In the end, this builds a SQL connection string and a SELECT statement for you."));
    v->addWidget(tree, 1);
    connect(select, &QPushButton::clicked, this, [this] {
        GM_TRY { helper_->SelectDPage(); }
        GM_TOP_CATCH("frmAutomationWizard.cmdSelectDPage_Click")
    });
    return titled(QStringLiteral("Get List from Datapage Column"),
                  QStringLiteral("Select a datapage that will have run before this task to get a list of urls from.  "
                                 "The column must have valid fully qualified urls in order to work.  "),
                  body);
}

// Enables the controls of one Excel choice and disables those of the other. The focus comes last
// because a disabled widget does not accept it, and the target button may just have been enabled.
void frmAutomationWizard::chooseExcel(bool create)
{
    for (const char* name : {"txtExcelExisting", "cmdExcelBrowse", "chkExcelExistingHasColHdrs"})
        setEnabled(QString::fromLatin1(name), !create);
    for (const char* name : {"txtExcelNew", "cmdExcelSaveAs", "chkExcelFormulas", "chkExcelSampleData",
                             "chkOpenExcelNow", "chkColumnHeaders"})
        setEnabled(QString::fromLatin1(name), create);
    setFocus(create ? QStringLiteral("cmdExcelSaveAs") : QStringLiteral("cmdExcelBrowse"));
}

// Raises a Failure for an unknown name instead of returning null, so the accessors below use the
// result without a test of their own. A misspelt name thus shows up at the first use.
QWidget* frmAutomationWizard::control(const QString& name) const
{
    QWidget* w = controls_.value(name);
    if (!w)
        throw Failure(5, QStringLiteral("frmAutomationWizard"), QStringLiteral("No control is named ") + name + u'.');
    return w;
}

// Turns the stack's index back into a step key. An index outside the list gives an empty string,
// for which the navigation answers with no move.
QString frmAutomationWizard::currentStep() const
{
    const int at = steps_->currentIndex();
    return at >= 0 && at < WizardNavigation::stepKeys().size() ? WizardNavigation::stepKeys().at(at) : QString();
}

QString frmAutomationWizard::nextCaption() const { return lnkFinish_->caption(); }

// An unknown key raises the Failure before the stack is touched, so the step on screen stays as it
// was.
void frmAutomationWizard::SelectTabByKey(const QString& key)
{
    GM_TRY {
        const int at = WizardNavigation::stepKeys().indexOf(key);
        if (at < 0)
            throw Failure(35601, QStringLiteral("frmAutomationWizard"), QStringLiteral("Element not found"));
        steps_->setCurrentIndex(at);
    }
    GM_CATCH("frmAutomationWizard.SelectTabByKey(key)", key)
}

// A single-line box is returned unchanged. In a multi-line box "\n" becomes "\r\n", so two lines
// "a" and "b" come back as four characters. Other kinds of control raise a Failure.
QString frmAutomationWizard::text(const QString& name) const
{
    QWidget* w = control(name);
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(w))
        return box->toPlainText().replace(QLatin1Char('\n'), kCrLf);
    throw Failure(5, QStringLiteral("frmAutomationWizard"), name + QStringLiteral(" holds no text."));
}

// Reverses the conversion made by text(), so a value read there and written back here shows the
// same lines. The replacement is done on a copy, leaving the caller's string alone.
void frmAutomationWizard::setText(const QString& name, const QString& value)
{
    QWidget* w = control(name);
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setText(value);
        return;
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
        box->setPlainText(QString(value).replace(kCrLf, QStringLiteral("\n")));
        return;
    }
    throw Failure(5, QStringLiteral("frmAutomationWizard"), name + QStringLiteral(" holds no text."));
}

// Radio buttons and check boxes are both QAbstractButton, so one test covers both. A text box or
// an unknown name raises a Failure.
bool frmAutomationWizard::value(const QString& name) const
{
    if (auto* b = qobject_cast<QAbstractButton*>(control(name)))
        return b->isChecked();
    throw Failure(5, QStringLiteral("frmAutomationWizard"), name + QStringLiteral(" has no value."));
}

// A real change of state raises toggled just as a click does. Setting optCreateExcel from code
// therefore also runs chooseExcel(true), while setting a state the button already has triggers
// nothing.
void frmAutomationWizard::setValue(const QString& name, bool on)
{
    auto* b = qobject_cast<QAbstractButton*>(control(name));
    if (!b)
        throw Failure(5, QStringLiteral("frmAutomationWizard"), name + QStringLiteral(" has no value."));
    // An option button of a group can be cleared only outside its group's rule.
    const bool exclusive = b->autoExclusive();
    // Qt refuses to uncheck the chosen button of an exclusive group, so a plain setChecked(false)
    // would leave it checked. Check boxes are not exclusive and skip this.
    if (!on && exclusive)
        b->setAutoExclusive(false);
    b->setChecked(on);
    // Restored after the change, so the button excludes its neighbours again at the next click.
    b->setAutoExclusive(exclusive);
}

void frmAutomationWizard::setEnabled(const QString& name, bool on) { control(name)->setEnabled(on); }

void frmAutomationWizard::setFocus(const QString& name) { control(name)->setFocus(); }

// An empty string stands for no datapage when no chooser is set.
QString frmAutomationWizard::ShowOpenDPage(const QString& caption)
{
    return datapageChooser_ ? datapageChooser_(this, caption) : QString();
}

// popup() returns at once; the chosen entry arrives later through the action's triggered signal.
void frmAutomationWizard::popupDpageMenu(QPoint globalPos) { mnuDpage_->popup(globalPos); }

void frmAutomationWizard::showErrorDialog(const QString& caption, const QString& report)
{
    auto* dialog = new errors::frmShowError(this);
    dialog->setWindowTitle(caption);
    dialog->setErrorReport(report);
}

// Asked for at each use and not stored, so a prompter exchanged in the meantime is picked up.
prompt::Prompter& frmAutomationWizard::prompter() { return prompt::Prompter::current(); }

// Carries out one forward move. From SelectType with the SQL option chosen, mode_ becomes 3, the
// helper fills the controls, and the SQL page is shown. The mode is set before the helper runs,
// and the page changes last, so an exception while filling leaves the user on SelectType. A
// Nothing move, such as when no option is chosen, returns without any change.
void frmAutomationWizard::clickNext()
{
    GM_TRY {
        const WizardMove move = WizardNavigation::next(currentStep(), [this](const QString& option) {
            // Called for the options in turn until one is checked; it happens only on the
            // SelectType step.
            return value(option);
        });
        if (move.kind == WizardMove::Kind::Save) {
            // A false result keeps the window open on the Finish step, so the user can go back and
            // correct the entries.
            if (helper_->SaveValues())
                accept();
            return;
        }
        if (move.kind != WizardMove::Kind::Show)
            return;
        if (move.finishCaption)
            lnkFinish_->setCaption(QStringLiteral("Finish"));
        if (move.mode)
            mode_ = *move.mode;
        if (move.populate)
            helper_->PopulateCtrls();
        SelectTabByKey(move.step);
    }
    GM_TOP_CATCH("frmAutomationWizard.lnkFinish_BeforeLink(Cancel)")
}

// Uses the mode_ stored when SelectType was left, so Back on Finish with mode 3 shows the SQL
// page. The page is not filled again and keeps what the user typed. The link's caption is not
// changed here.
void frmAutomationWizard::clickBack()
{
    GM_TRY {
        const WizardMove move = WizardNavigation::back(currentStep(), mode_);
        if (move.kind == WizardMove::Kind::Show)
            SelectTabByKey(move.step);
    }
    GM_TOP_CATCH("frmAutomationWizard.lnkBack_BeforeLink(Cancel)")
}

void frmAutomationWizard::clickCancel()
{
    // The base class must be named: a plain reject() would call the override below, which calls
    // this method again without end.
    GM_TRY { QDialog::reject(); }
    GM_TOP_CATCH("frmAutomationWizard.lnkCancel_BeforeLink(Cancel)")
}

// Escape and closing the window reach a dialog through this virtual method, so they take the same
// route as the Cancel link.
void frmAutomationWizard::reject() { clickCancel(); }

// Runs the helper's InitForm() when the window is first shown, after construction is complete.
// Later show events, such as hiding and showing the window again, leave the user's entries alone.
void frmAutomationWizard::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (activated_)
        return;
    // Set before InitForm() runs, so neither a failure in it nor a show event raised during it
    // starts it a second time.
    activated_ = true;
    GM_TRY { helper_->InitForm(); }
    GM_TOP_CATCH("frmAutomationWizard.Form_Activate")
}
