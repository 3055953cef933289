/*
 * Lays out one group box for each HTTP setting and moves the values between these boxes and an
 * HttpClient. The constructor builds the controls and fills the user agent list, setClient() then
 * shows a client's present settings, and SaveValue() writes the boxes back when OK is clicked. The
 * client is shared with the caller, so saved values take effect on the caller's own object. Before
 * a client is set the boxes stay blank, and saving succeeds without writing anything.
 */
#include "editor/webtools/frmAgentProps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"

namespace {

QLineEdit* lineEdit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// Returns the box for the outer layout and hands back its inner layout through inner. The
// constructor uses one variable for all groups, so a group's controls must be added before the
// next call replaces it.
QGroupBox* group(const char* caption, const char* text, QWidget* parent, QVBoxLayout*& inner)
{
    auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
    inner = new QVBoxLayout(box);
    // An empty text adds no label, as for Cookies, whose explanation goes below its box instead.
    // The pointer itself must not be null.
    if (*text) {
        auto* label = new QLabel(QString::fromLatin1(text), box);
        label->setWordWrap(true);
        inner->addWidget(label);
    }
    return box;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The first string of a row is what the list shows; the second is the agent string stored behind
// it.
const std::vector<frmAgentProps::Agent>& frmAgentProps::agents()
{
    static const std::vector<Agent> list{
        {"MS Internet Explorer 6", "Internet Explorer 6 (MSIE 6; Windows XP)"},
        {"Quillmoor Glenmarrow", "Quillmoor Glenmarrow https://www.quillmoor.example/"},
        {"Netscape 7.02",
         "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.0.2) Gecko/20030208 Netscape/7.02 (ax)"},
        {"Google Search Bot", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"},
        {"Microsoft Proxy Server", "MSProxy/2.0"},
        {"Netscape 4.08", "Mozilla/4.08 [en] (WinNT; U ;Nav)"},
        {"Opera 7.5", "Opera/7.50 (Windows NT 5.0; U) [en]"},
        {"Lynx 2.8 (Text Browser)", "Lynx/2.8.2rel.1 libwww-FM/2.14"},
        {"Yahoo Search Bot", "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)"},
        {"Altavista Search Bot", "Scooter/3.3"},
        {"MSN Search Bot", "msnbot/0.11 (+http://search.msn.com/msnbot.htm)"},
    };
    return list;
}

// The controls are created under the dialog and move to their group box when they are added to its
// layout, so Qt deletes them with the window.
frmAgentProps::frmAgentProps(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Http Client Properties"));
    auto* layout = new QVBoxLayout(this);
    QVBoxLayout* inner = nullptr;

    layout->addWidget(group("User Agent",
                            "Choose which browser or search engine you would like web servers to think you are:", this,
                            inner));
    cmbUserAgent_ = new QComboBox(this);
    cmbUserAgent_->setObjectName(QStringLiteral("cmbUserAgent"));
    cmbUserAgent_->setEditable(true);
    // Text typed by the user is used as it stands but is not added to the list as a new row.
    cmbUserAgent_->setInsertPolicy(QComboBox::NoInsert);
    inner->addWidget(cmbUserAgent_);
    // Picking a row shows its agent string, which is what the client receives.
    connect(cmbUserAgent_, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        // Without this the edit field would hold the friendly name, and SaveValue() reads that
        // field. Picking "Altavista Search Bot" puts "Scooter/3.3" there.
        cmbUserAgent_->setEditText(cmbUserAgent_->itemData(row).toString());
    });

    layout->addWidget(group("Referrer Url", "Inform the web server that you were linked to iit from this page:", this,
                            inner));
    txtReferrerUrl_ = lineEdit("txtReferrerUrl", this);
    inner->addWidget(txtReferrerUrl_);

    layout->addWidget(group("Relative Url", "All urls in this task have a path relative to this url:", this, inner));
    txtRelativeUrl_ = lineEdit("txtRelativeUrl", this);
    inner->addWidget(txtRelativeUrl_);

    layout->addWidget(group("Authentication Credentials",
                            "If a website or proxy server prompts you for Basic Authentication (Clear Text) enter the "
                            "username and password here:",
                            this, inner));
    txtUserName_ = lineEdit("txtUserName", this);
    txtPassword_ = lineEdit("txtPassword", this);
    inner->addWidget(new QLabel(QStringLiteral("Username:"), this));
    inner->addWidget(txtUserName_);
    inner->addWidget(new QLabel(QStringLiteral("Password:"), this));
    inner->addWidget(txtPassword_);

    layout->addWidget(group("Cookies", "", this, inner));
    chkAreCookiesDisabled_ = new QCheckBox(QStringLiteral("Disable Cookies"), this);
    chkAreCookiesDisabled_->setObjectName(QStringLiteral("chkAreCookiesDisabled"));
    txtCookies_ = lineEdit("txtCookies", this);
    auto* lblCookies = new QLabel(
        QStringLiteral("Enter a semicolon separated list of cookie name value pairs (cook1=value; cook2=...)"), this);
    lblCookies->setObjectName(QStringLiteral("lblCookies"));
    inner->addWidget(chkAreCookiesDisabled_);
    inner->addWidget(txtCookies_);
    inner->addWidget(lblCookies);

    auto* cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        GM_TRY {
            SaveValue();
            accept();
        }
        GM_TOP_CATCH("frmAgentProps.cmdOK_Click")
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        GM_TRY {
            reject();
        }
        GM_TOP_CATCH("frmAgentProps.cmdCancel_Click")
    });

    // Runs last because it needs the combo box created above.
    GM_TRY {
        LoadListValues();
    }
    GM_TOP_CATCH("frmAgentProps.Form_Load")
}

// Adding the first row to an empty combo box makes it the current one, so the selection and the
// edit text are cleared afterwards. Otherwise the dialog would open with the first agent's name in
// the field.
void frmAgentProps::LoadListValues()
{
    GM_TRY {
        for (const Agent& a : agents())
            cmbUserAgent_->addItem(a.displayName, a.agent);
        cmbUserAgent_->setCurrentIndex(-1);
        cmbUserAgent_->setEditText(QString());
    }
    GM_CATCH("frmAgentProps.LoadListValues")
}

// The boxes are filled at once, overwriting whatever was typed before. A null client is accepted
// and leaves the boxes as they are.
void frmAgentProps::setClient(std::shared_ptr<HttpClient> client)
{
    client_ = std::move(client);
    GM_TRY {
        PopulateCtrls();
    }
    GM_TOP_CATCH("frmAgentProps.Form_Load")
}

// txtCookies_ is not filled from the client: it takes cookies to load on saving and does not show
// those already held.
void frmAgentProps::PopulateCtrls()
{
    GM_TRY {
        if (!client_)
            return;
        cmbUserAgent_->setEditText(client_->UserAgent());
        txtReferrerUrl_->setText(client_->StaticRefererUrl());
        txtRelativeUrl_->setText(client_->StaticRelativeUrlString());
        txtUserName_->setText(client_->UserName());
        txtPassword_->setText(client_->Password());
        chkAreCookiesDisabled_->setChecked(client_->AreCookiesDisabled());
    }
    GM_CATCH("frmAgentProps.PopulateCtrls")
}

// The relative address goes first because the client can refuse it, and returning at that point
// leaves the other settings unwritten. An empty relative address is not passed on, so the client
// keeps the one it has.
bool frmAgentProps::SaveValue()
{
    GM_TRY {
        if (!client_)
            return true;
        const QString relative = txtRelativeUrl_->text();
        if (!relative.isEmpty()) {
            // Only a Failure is treated as a bad address; any other exception goes on to the
            // handler around the method.
            try {
                client_->setStaticRelativeUrlString(relative);
            } catch (const Failure&) {
                prompt::Prompter::current().messageBox(QStringLiteral("The relative url is improperly formatted."),
                                                    prompt::Buttons::OK, prompt::Icon::Information,
                                                    QStringLiteral("Invalid Url"));
                return false;
            }
        }
        client_->setUserAgent(cmbUserAgent_->currentText());
        client_->setStaticRefererUrl(txtReferrerUrl_->text());
        client_->setUserName(txtUserName_->text());
        client_->setPassword(txtPassword_->text());
        QString cookies = txtCookies_->text();
        if (!cookies.isEmpty()) {
            // The jar reads ";"-terminated pairs; the box's list may end without one.
            if (!cookies.trimmed().endsWith(QLatin1Char(';')))
                cookies += QLatin1Char(';');
            // "a=1; b=2" arrives here as "a=1; b=2;", while "a=1; " is left alone because it is
            // trimmed for the test. An empty box skips the call and does not touch the jar.
            client_->Cookies()->LoadFromRequestHeader(cookies);
        }
        client_->setAreCookiesDisabled(chkAreCookiesDisabled_->isChecked());
        return true;
    }
    GM_CATCH("frmAgentProps.SaveValue")
}
