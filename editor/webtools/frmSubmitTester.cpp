/*
 * Lets the user edit a form submit statement, run it and look at the answer. The setters only
 * store their values; the first showEvent runs load, which makes the HTTP client and fills the
 * box. Test goes through SubmitFormStatement: a GET statement is opened in the web browser, while
 * other methods go through m_Http, whose completion signal leads to onComplete and then to
 * ShowSubmitResults, which saves the body to a file and opens it. Hiding the window releases the
 * client, and a later show makes another. Save Statement puts the text in outText_, which the
 * caller reads once the dialog has closed.
 */
#include "editor/webtools/frmSubmitTester.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "editor/testrun/HotLink.h"
#include "editor/webtools/StatementBox.h"
#include "editor/webtools/frmAgentProps.h"
#include "errors/ExceptionHandler.h"
#include "platform/paths/Paths.h"
#include "platform/prompt/Prompter.h"
#include "platform/runtime/Failure.h"
#include "platform/shell/ShellOpen.h"
#include "shared/download/AdvancedDownloadMgr.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/WebForm.h"
#include "shared/rulesdb/Settings.h"
#include "shared/text/BString.h"
#include "shared/text/CGUIDGen.h"
#include "shared/uri/Uri.h"
#include "shared/webpage/ResponseWebForm.h"
#include "shared/webpage/WebCtrl.h"
#include "shared/webpage/WebPage.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Removes a folder with its contents through the guarded clear: the folder
// the spelled path names is opened once, refused where a clear is refused,
// emptied through that open folder without following a link, then removed.
void removeFolder(const QString& spelled)
{
    paths::clearFolder(spelled, QStringLiteral("frmSubmitTester.removeFolder"), true);
}

}  // namespace

// Builds widgets and connections only. The client waits for the first show, so that the form, text
// and save flag can be set in between.
frmSubmitTester::frmSubmitTester(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSubmitTester"));
    setWindowTitle(QStringLiteral("Form Submission Testing"));
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlStep1Title"));
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    auto* title = new QLabel(QStringLiteral("Test Form Submit Statement"), panel);
    title->setObjectName(QStringLiteral("lblStep1Title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* desc = new QLabel(
        QStringLiteral("Edit the form submit statement in the text window below.  Click 'Test' to launch the result of "
                       "the statement in a new browser window.  The test functions as if it is in the first task of a "
                       "package, so if you are currently logged into a secure site, it will not take that into "
                       "account.  In that case, the only way to test is to run the package and examine the results."),
        panel);
    desc->setObjectName(QStringLiteral("lblStep1TitleDesc"));
    desc->setWordWrap(true);
    auto* image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image4"));
    image->setPixmap(QPixmap(paths::resourceRoot() + QStringLiteral("/images/webtools/Title.png")));
    image->setAlignment(Qt::AlignTop | Qt::AlignRight);
    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(desc);
    auto* p = new QHBoxLayout(panel);
    p->addLayout(texts, 1);
    p->addWidget(image);

    rtbSubmitStatement_ = new StatementBox(QStringLiteral("rtbSubmitStatement"), std::nullopt, this,
                                           "frmSubmitTester.rtbSubmitStatement_Change");
    lnkTest_ = new HotLink(QStringLiteral("Test"), this);
    lnkTest_->setObjectName(QStringLiteral("lnkTest"));
    lnkCancel_ = new HotLink(QStringLiteral("Cancel"), this);
    lnkCancel_->setObjectName(QStringLiteral("lnkCancel"));
    lnkSave_ = new HotLink(QStringLiteral("Save Statement"), this);
    lnkSave_->setObjectName(QStringLiteral("lnkSave"));
    lnkAdvanced_ = new HotLink(QStringLiteral("Advanced"), this);
    lnkAdvanced_->setObjectName(QStringLiteral("lnkAdvanced"));
    connect(lnkTest_, &HotLink::linkActivated, this, &frmSubmitTester::clickTest);
    connect(lnkCancel_, &HotLink::linkActivated, this, &frmSubmitTester::clickCancel);
    connect(lnkSave_, &HotLink::linkActivated, this, &frmSubmitTester::clickSave);
    connect(lnkAdvanced_, &HotLink::linkActivated, this, &frmSubmitTester::clickAdvanced);

    auto* links = new QHBoxLayout;
    links->addWidget(lnkAdvanced_);
    links->addStretch(1);
    links->addWidget(lnkTest_);
    links->addWidget(lnkSave_);
    links->addWidget(lnkCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(rtbSubmitStatement_->widget(), 1);
    layout->addLayout(links);
    resize(560, 380);
}

// Cuts the signal connection before the members go, in case the client is still held elsewhere.
frmSubmitTester::~frmSubmitTester() { releaseClient(); }

void frmSubmitTester::setWebForm(std::shared_ptr<ResponseWebForm> form)
{
    GM_TRY { form_ = std::move(form); }
    GM_CATCH("frmSubmitTester.WebForm(data)", QStringLiteral("ResponseWebForm"))
}

// Only stored here. load copies it to the box on the first show, so a call after that does not
// change what the user sees.
void frmSubmitTester::setText(const QString& text)
{
    GM_TRY { text_ = text; }
    GM_CATCH("frmSubmitTester.Text(data)", text)
}

void frmSubmitTester::setShowSave(bool show)
{
    GM_TRY { showSave_ = show; }
    GM_CATCH("frmSubmitTester.ShowSave(data)", show)
}

QString frmSubmitTester::OutText() const
{
    GM_TRY { return outText_; }
    GM_CATCH("frmSubmitTester.OutText()")
}

// The signal connection and the user agent belong to the client object, so both are set again for
// each new one.
void frmSubmitTester::makeClient()
{
    m_Http = std::make_shared<HttpClient>();
    connect(m_Http.get(), &HttpClient::AsynchRequestComplete, this, &frmSubmitTester::onComplete);
    m_Http->setUserAgent(userAgent());
}

// The disconnect comes before the reset because a local copy, such as the one in
// SubmitFormStatement, can keep the client alive longer, and its completion would otherwise still
// reach this window. Calling this twice is harmless, as the second call finds no client.
void frmSubmitTester::releaseClient()
{
    if (!m_Http)
        return;
    disconnect(m_Http.get(), nullptr, this, nullptr);
    // The last reference: a transfer in flight is dropped with it.
    m_Http.reset();
}

void frmSubmitTester::load()
{
    GM_TRY {
        makeClient();
        if (form_) {
            // Parent() may give null, since the form does not keep its page alive. The local
            // pointer holds the page while its address is read for the referer.
            auto page = form_->Parent();
            // A form without a page or address ends load here, before the text reaches the box, so
            // the caller has to keep the page alive until the window is shown.
            if (!page || !page->url())
                throw Failure::runtime(91, QStringLiteral("frmSubmitTester"));
            m_Http->setStaticRefererUrl(page->url()->ToString()->ToString());
        }
        outText_.clear();
        if (!text_.isEmpty())
            rtbSubmitStatement_->setText(text_);
        lnkSave_->setVisible(showSave_);
    }
    GM_TOP_CATCH("frmSubmitTester.Form_Load")
}

// loaded_ lets load run on the first show only, so a later show keeps the text the user has
// edited.
void frmSubmitTester::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!loaded_) {
        // Set before the call, so a load that failed is not run again on the next show.
        loaded_ = true;
        load();
    } else if (!m_Http) {
        makeClient();  // shown again: a fresh client
    }
}

// Runs however the window is closed, so an answer still on its way is not reported to a hidden
// window.
void frmSubmitTester::hideEvent(QHideEvent* e)
{
    releaseClient();
    QDialog::hideEvent(e);
}

void frmSubmitTester::clickTest()
{
    GM_TRY { SubmitFormStatement(); }
    GM_TOP_CATCH("frmSubmitTester.lnkTest_BeforeLink(Cancel)")
}

void frmSubmitTester::clickCancel()
{
    // The explicit QDialog:: is needed: this class's own reject calls clickCancel, so an
    // unqualified call would recurse without end.
    GM_TRY { QDialog::reject(); }
    GM_TOP_CATCH("frmSubmitTester.lnkCancel_BeforeLink(Cancel)")
}

// Qt calls this for Escape and for the window's close button, which therefore take the same path
// as the Cancel link.
void frmSubmitTester::reject() { clickCancel(); }

// The one place that gives outText_ a statement; after Cancel it stays as load cleared it. The
// value outlives the hiding that accept causes, so it can be read after exec returns.
void frmSubmitTester::clickSave()
{
    GM_TRY {
        outText_ = rtbSubmitStatement_->text();
        QDialog::accept();
    }
    GM_TOP_CATCH("frmSubmitTester.lnkSave_BeforeLink(Cancel)")
}

void frmSubmitTester::clickAdvanced()
{
    GM_TRY {
        if (!m_Http)
            return;
        frmAgentProps dlg(this);
        dlg.setClient(m_Http);
        dlg.exec();
    }
    GM_TOP_CATCH("frmSubmitTester.lnkAdvanced_BeforeLink(Cancel)")
}

// The method is upper-cased first, so "get" and "GET" both go to the browser, and anything else,
// an empty method included, goes to the HTTP client. The browser route raises no completion signal
// here, so ShowSubmitResults does not follow it. An empty statement does nothing, and a missing
// form is error 91.
void frmSubmitTester::SubmitFormStatement()
{
    GM_TRY {
        const QString statement = rtbSubmitStatement_->text();
        if (statement.isEmpty())
            return;
        if (!form_)
            throw Failure::runtime(91, QStringLiteral("frmSubmitTester"));
        if (form_->Method().toUpper() != QLatin1String("GET")) {
            if (!m_Http)
                makeClient();
            auto form = std::make_shared<AdvancedDownloadMgr>()->BuildWebForm(statement, *m_Http);
            // What the page made a password box is a password, whatever its name.
            if (const auto controls = form_->Controls()) {
                // Matches by control id and skips null entries. The marks must be in place before
                // SubmitForm, because the request may already be finished when that call returns.
                for (const auto& control : *controls) {
                    if (control && control->ControlType() == CtrlType::Password)
                        form->markPassword(control->Id());
                }
            }
            // Holds the client: the answer may arrive inside this call.
            const std::shared_ptr<HttpClient> client = m_Http;
            // What the user typed under Advanced belongs to the form's site.
            client->setOwnSites({form->Action()});
            client->SubmitForm(*form, true);
        } else {
            try {
                shellopen::openWebUrl(statement);
            } catch (const Failure& f) {
                // Error 5 goes to the log only; the user still has to learn
                // why nothing opened.
                if (f.number() == 5)
                    prompt::Prompter::current().messageBox(
                        f.description() + kCrLf + kCrLf +
                            QStringLiteral("Only an http or https address can be opened in the web browser."),
                        prompt::Buttons::OK, prompt::Icon::Exclamation, QStringLiteral("Submit Statement Error"));
                // Rethrown whatever its number, so the message box comes in addition to the normal
                // error handling and does not replace it.
                throw;
            }
        }
    }
    GM_CATCH("frmSubmitTester.SubmitFormStatement")
}

void frmSubmitTester::onComplete(const QString& ErrorMsg)
{
    // Becomes null if the window is destroyed while the message box is open. The test below
    // therefore checks self first, before it touches any member. An HTTP error does not end the
    // method: the results are still shown after the box.
    QPointer<frmSubmitTester> self(this);
    GM_TRY {
        if (!ErrorMsg.isEmpty())
            prompt::Prompter::current().messageBox(
                QStringLiteral("The form submit statement caused an Http error: ") + kCrLf + ErrorMsg + kCrLf + kCrLf +
                    QStringLiteral("Click OK to view the results, if any."),
                prompt::Buttons::OK, prompt::Icon::Information, QStringLiteral("Submit Statement Error"));
        // The box may have outlived the window, or the window its showing.
        if (!self || !self->isVisible() || !self->m_Http)
            return;
        self->ShowSubmitResults();
    }
    GM_TOP_CATCH("frmSubmitTester.m_Http_AsynchRequestComplete(ErrorMsg)", ErrorMsg)
}

// Each step has its own ignoreFailure, so one that fails does not stop those after it. The empty
// strings folder and written carry the outcome: while one is empty, the step that depends on it is
// skipped.
void frmSubmitTester::ShowSubmitResults()
{
    // A copy of the pointer keeps the client and its response alive to the end, even if the window
    // is hidden meanwhile and drops its own.
    const std::shared_ptr<HttpClient> client = m_Http;
    FileSaver saver;
    QString folder;
    errors::ignoreFailure([&] {
        saver.setRootFolder(Settings().GetOption(QStringLiteral("StringFileCreatePath")).toString());
        saver.setTaskFolder(QStringLiteral("FormTest"));
    });
    // Only the latest result stays: the folder this saver writes under, and
    // only below an absolute root that may be emptied.
    errors::ignoreFailure([&] { folder = saver.BuildFolderPath(); });
    // Trailing slashes are cut first, so "/tmp/FormTest//" becomes "/tmp/FormTest"; the size test
    // keeps a lone "/" from turning into an empty path. This must run before SaveStream, or it
    // would delete the new result.
    errors::ignoreFailure([&] {
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (!folder.isEmpty())
            removeFolder(folder);
    });
    // A new GUID gives each result its own folder. The extension is added to whatever name the
    // address has, so "result.asp" is saved as "result.asp.htm", and an address without a file
    // name gives "default.htm".
    errors::ignoreFailure([&] {
        saver.setDocFolder(CGUIDGen().NewGUID());
        QString name;
        if (client && client->CurrentUrl())
            name = client->CurrentUrl()->FileName();
        saver.setFileName(name.isEmpty() ? QStringLiteral("default.htm") : name + QStringLiteral(".htm"));
    });
    QString written;
    errors::ignoreFailure([&] {
        if (client && client->HttpResponse())
            written = saver.SaveStream(client->HttpResponse()->BodyStream());
    });
    // Without a response, or after a failed save, written is still empty and nothing is opened.
    errors::ignoreFailure([&] {
        if (!written.isEmpty())
            shellopen::openUrl(QUrl::fromLocalFile(written));
    });
}
