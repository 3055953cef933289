/*
 * Builds the About box from three labels and closes it on a mouse press. The labels let mouse
 * events through, so a press on the text also reaches the dialog's mousePressEvent.
 */
#include "editor/shell/frmAbout.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

#include "errors/ExceptionHandler.h"
#include "platform/pump/EventPump.h"

const QString frmAbout::kNotice = QStringLiteral(
    "Glenmarrow is provided under its licence terms; copying or distributing it beyond those terms is not permitted.");

QString frmAbout::caption() { return QStringLiteral("About Quillmoor Glenmarrow"); }

// Each arg() fills the lowest-numbered marker left, so the order of the calls is the order of the
// parts: 2, 5 and 1 give "2.5.1".
QString frmAbout::versionText()
{
    return QStringLiteral("%1.%2.%3").arg(GM_VERSION_MAJOR).arg(GM_VERSION_MINOR).arg(GM_VERSION_PATCH);
}

// The labels and the layout are children of the dialog and are deleted with it.
frmAbout::frmAbout(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    GM_TRY {
        setWindowTitle(caption());
        auto* lblVersion = new QLabel(QStringLiteral("Version:"), this);
        lblVersion->setObjectName(QStringLiteral("lblVersion"));
        auto* lblVersionVal = new QLabel(versionText(), this);
        lblVersionVal->setObjectName(QStringLiteral("lblVersionVal"));
        auto* lblWarning = new QLabel(kNotice, this);
        lblWarning->setObjectName(QStringLiteral("lblWarning"));
        lblWarning->setWordWrap(true);
        auto* layout = new QGridLayout(this);
        layout->addWidget(lblVersion, 0, 0);
        layout->addWidget(lblVersionVal, 0, 1);
        layout->addWidget(lblWarning, 1, 0, 1, 2);
        for (QLabel* l : {lblVersion, lblVersionVal, lblWarning})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(380, 140);
    }
    GM_TOP_CATCH("frmAbout.Form_Load")
}

// The order matters: the window is hidden first, one pass of the event pump lets that take effect
// on screen, and accept() then ends the dialog with the Accepted result.
void frmAbout::mousePressEvent(QMouseEvent* e)
{
    GM_TRY {
        e->accept();
        hide();
        pump::EventPump::instance().pumpOnce();
        accept();
    }
    GM_TOP_CATCH("frmAbout.Form_Click")
}
