/*
 * Shows one web form and lets the user try its XML and query templates in the submit tester.
 * setWebForm stores the form and its page, and load fills the boxes from them. A click on a Test
 * link sends the current text of its box through ShowTestForm to the tester_ callback, and the
 * returned statement goes back into the same box. The constructor installs submitTester as that
 * callback, and setTester can swap it or, with an empty one, hide the links.
 */
#include "editor/webtools/frmFormProps.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/testrun/HotLink.h"
#include "editor/webtools/FormPropsParts.h"
#include "editor/webtools/StatementBox.h"
#include "editor/webtools/frmSubmitTester.h"
#include "errors/ExceptionHandler.h"
#include "shared/webpage/ResponseWebForm.h"
#include "shared/webpage/WebPage.h"

namespace {

// The parent owns the link; the caller still has to place it in a layout and connect it.
HotLink* link(const char* name, QWidget* parent)
{
    auto* b = new HotLink(QStringLiteral("Test "), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A template page: a note over the template and the link that tests it.
void addTemplatePage(QTabWidget* tabs, QWidget* page, const QString& title, const QString& note, StatementBox* box,
                     HotLink* test)
{
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(note, page);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addWidget(box->widget());
    // The alignment keeps the link at its own width on the left; without it the layout could
    // stretch it across the page.
    layout->addWidget(test, 0, Qt::AlignLeft);
    tabs->addTab(page, title);
}

}  // namespace

frmFormProps::frmFormProps(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Form Properties"));
    auto* tabs = new QTabWidget(this);

    auto* general = new QWidget(tabs);
    txtName_ = new QLineEdit(general);
    txtName_->setObjectName(QStringLiteral("txtName"));
    txtAction_ = new QPlainTextEdit(general);
    txtAction_->setObjectName(QStringLiteral("txtAction"));
    lblMethod_ = new QLabel(QStringLiteral("Method:  "), general);
    lblMethod_->setObjectName(QStringLiteral("lblMethod"));
    auto* g = new QVBoxLayout(general);
    g->addWidget(new QLabel(QStringLiteral("Form Id: "), general));
    g->addWidget(txtName_);
    g->addWidget(new QLabel(QStringLiteral("Action Url:"), general));
    g->addWidget(txtAction_);
    g->addWidget(lblMethod_);
    tabs->addTab(general, QStringLiteral("General"));

    auto* xml = new QWidget(tabs);
    rtbXMLParm_ = new StatementBox(QStringLiteral("rtbXMLParm"), StatementColourings::Kind::Xml, xml,
                                   "frmFormProps.rtbXMLParm_Change");
    lnkTestXML_ = link("lnkTestXML", xml);
    addTemplatePage(tabs, xml, QStringLiteral("XML Template"),
                    QStringLiteral("Use the following template to automatically submit this form with a "
                                   "tallowind form automation task from within a package."),
                    rtbXMLParm_, lnkTestXML_);

    auto* query = new QWidget(tabs);
    rtbQueryParm_ = new StatementBox(QStringLiteral("rtbQueryParm"), StatementColourings::Kind::QueryString, query,
                                     "frmFormProps.rtbQueryParm_Change");
    lnkTestQuery_ = link("lnkTestQuery", query);
    addTemplatePage(tabs, query, QStringLiteral("Query Template"),
                    QStringLiteral("Use the following template to automatically submit this form using "
                                   "a Tallowind package.  XML style is the recommended format."),
                    rtbQueryParm_, lnkTestQuery_);

    rtbSource_ = FormPropsParts::addSourceTab(tabs);
    FormPropsParts::addCloseButton(this, tabs, "frmFormProps.cmdOK_Click", QSize(560, 440));
    // Passes on the text as it stands in the box, edits included. If the tester fails, setText is
    // not reached and the box keeps what it had.
    connect(lnkTestXML_, &HotLink::linkActivated, this, [this] {
        GM_TRY {
            rtbXMLParm_->setText(ShowTestForm(rtbXMLParm_->text()));
        }
        GM_TOP_CATCH("frmFormProps.lnkTestXML_BeforeLink(Cancel)")
    });
    connect(lnkTestQuery_, &HotLink::linkActivated, this, [this] {
        GM_TRY {
            rtbQueryParm_->setText(ShowTestForm(rtbQueryParm_->text()));
        }
        GM_TOP_CATCH("frmFormProps.lnkTestQuery_BeforeLink(Cancel)")
    });
    // Has to come after both links are created, since setTester calls setVisible on them.
    setTester(submitTester());
}

// Form, text and save flag are set before exec, because the tester reads them when it is first
// shown. OutText is read after exec returns, while the local window still exists; Cancel leaves it
// empty.
frmFormProps::Tester frmFormProps::submitTester()
{
    return [](QWidget* owner, std::shared_ptr<ResponseWebForm> form, const QString& text) {
        frmSubmitTester tester(owner);
        tester.setWebForm(std::move(form));
        tester.setText(text);
        tester.setShowSave(true);
        tester.exec();
        return tester.OutText();
    };
}

// An empty function object is allowed: bool(tester_) is then false, both links disappear, and
// ShowTestForm returns its input.
void frmFormProps::setTester(Tester tester)
{
    tester_ = std::move(tester);
    lnkTestXML_->setVisible(bool(tester_));
    lnkTestQuery_->setVisible(bool(tester_));
}

// The page is kept next to the form because the tester asks the form for its parent when it loads
// and fails with error 91 if the page is gone. A null form clears both pointers and leaves the
// boxes unchanged.
void frmFormProps::setWebForm(std::shared_ptr<ResponseWebForm> form)
{
    form_ = std::move(form);
    page_ = form_ ? form_->Parent() : nullptr;
    load();
}

// An empty answer means nothing was saved. With "a=1" in the box, saving "a=2" returns "a=2",
// while Cancel, or saving an empty statement, returns "a=1".
QString frmFormProps::ShowTestForm(const QString& text)
{
    GM_TRY {
        if (!tester_)
            return text;
        const QString out = tester_(this, form_, text);
        return out.isEmpty() ? text : out;
    }
    GM_CATCH("frmFormProps.ShowTestForm(text)", text)
}

void frmFormProps::load()
{
    if (!form_)
        return;
    GM_TRY {
        txtAction_->setEnabled(true);
        txtName_->setText(form_->Id());
        setWindowTitle(FormPropsParts::caption(form_->Id(), QStringLiteral("Form Properties")));
        lblMethod_->setText(lblMethod_->text() + QLatin1Char(' ') + form_->Method());
        txtAction_->setPlainText(form_->Action());
        rtbQueryParm_->setText(form_->BuildQueryTemplate(false));
        rtbXMLParm_->setText(form_->BuildXMLTemplate(false));
        rtbSource_->setPlainText(form_->ToString());
    }
    GM_TOP_CATCH("frmFormProps.Form_Load")
}
