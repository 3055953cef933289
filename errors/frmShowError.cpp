#include "errors/frmShowError.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QStyle>

#include "errors/ExceptionHandler.h"
#include "ui_frmShowError.h"

#pragma GCC visibility push(hidden)

namespace errors {

namespace {

// Fixed parts of the design, in twips.
constexpr int kBandHeight = 1050;
constexpr int kTitleLeft = 120, kTitleTop = 120, kTitleWidth = 4095, kTitleHeight = 255;
constexpr int kSupportLeft = 240, kSupportTop = 360, kSupportHeight = 615;
constexpr int kTextLeft = 120, kTextTop = 1080;
constexpr int kLinkHeight = 195;
constexpr int kDetailsWidth = 1215;  // ends 840 twips before the right edge
constexpr int kOkWidth = 645;        // ends 120 twips before the right edge
constexpr int kImageTop = 240, kImageSize = 480;

int px(int twips) { return ErrorReportView::toPixels(twips); }

}  // namespace

frmShowError::frmShowError(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::frmShowError>())
{
    ui_->setupUi(this);

    QPalette band = ui_->pnlStep1Title->palette();
    band.setColor(QPalette::Window, band.color(QPalette::Base));
    ui_->pnlStep1Title->setPalette(band);

    // The text box takes the window's face colour, like a read-only panel.
    QPalette face = ui_->txtSimpleErr->palette();
    face.setColor(QPalette::Base, palette().color(QPalette::Window));
    ui_->txtSimpleErr->setPalette(face);

    ui_->Image4->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(px(kImageSize)));
    const QString link = QStringLiteral(
        "QPushButton { border: none; padding: 0; color: palette(link); text-decoration: underline; }");
    ui_->lnkDetails->setStyleSheet(link);
    ui_->lnkOK->setStyleSheet(link);

    connect(ui_->lnkDetails, &QPushButton::clicked, this, &frmShowError::onDetailsActivated);
    connect(ui_->lnkOK, &QPushButton::clicked, this, &frmShowError::onOkActivated);
}

frmShowError::~frmShowError() = default;

void frmShowError::setErrorReport(const QString& report)
{
    try {
        view_.setReport(report);
        ui_->lblSupport->setText(ErrorReportView::supportText());
        HideDetails();
        if (!isVisible()) {
            QPointer<frmShowError> self(this);
            ShowDialog();
            if (!self)  // a modal dialog with WA_DeleteOnClose is gone once exec() returns
                return;
        }
        if (isVisible())
            activateWindow();
    } catch (...) {
    }
}

void frmShowError::ShowDialog()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) {
        // A modeless window would be blocked behind the open modal one.
        exec();
    } else {
        setModal(false);
        show();
    }
}

void frmShowError::ShowDetails()
{
    view_.showDetails();
    applyLayout();
}

void frmShowError::HideDetails()
{
    view_.hideDetails();
    applyLayout();
}

void frmShowError::applyLayout()
{
    const ErrorReportView::Layout l = view_.layout();
    ui_->lnkDetails->setText(l.detailsCaption);
    // The support sentence wraps in the font the window gets; where its
    // lines need more than the band's design height, the band and
    // everything below it move down by the difference, so no line is cut.
    const int supportWidth = px(l.supportWidth);
    const int grow = qMax(0, ui_->lblSupport->heightForWidth(supportWidth) - px(kSupportHeight));
    setFixedSize(px(l.windowWidth), px(l.windowHeight) + grow);
    ui_->lblSupport->setGeometry(px(kSupportLeft), px(kSupportTop), supportWidth, px(kSupportHeight) + grow);
    ui_->pnlStep1Title->setGeometry(0, 0, px(l.bandWidth), px(kBandHeight) + grow);
    ui_->lblStep1Title->setGeometry(px(kTitleLeft), px(kTitleTop), px(kTitleWidth), px(kTitleHeight));
    ui_->Image4->setGeometry(px(l.imageLeft), px(kImageTop), px(kImageSize), px(kImageSize));
    ui_->txtSimpleErr->setGeometry(px(kTextLeft), px(kTextTop) + grow, px(l.textWidth), px(l.textHeight));
    ui_->lnkDetails->setGeometry(px(l.detailsLeft), px(l.detailsTop) + grow, px(kDetailsWidth), px(kLinkHeight));
    ui_->lnkOK->setGeometry(px(l.okLeft), px(l.okTop) + grow, px(kOkWidth), px(kLinkHeight));
    ui_->txtSimpleErr->setPlainText(l.text);
}

void frmShowError::onDetailsActivated()
{
    if (ui_->lnkDetails->text() == QLatin1String("Hide Details"))
        HideDetails();
    else
        ShowDetails();
}

void frmShowError::onOkActivated() { close(); }

void frmShowError::present(const QString& report)
{
    // The dialog is owned by the window it reports on (the open modal one,
    // else the active one), so that it stays above that window when the
    // window is clicked; never by another error dialog, so that closing one
    // never takes another along.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    while (owner && qobject_cast<frmShowError*>(owner))
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    auto* dialog = new frmShowError(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setErrorReport(report);
}

void frmShowError::installInErrorModule()
{
    setDialogPresenter(&frmShowError::present);
    setPointerReset([] {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    });
    setActiveWindowNameProvider([] {
        QWidget* window = QApplication::activeWindow();
        return window ? window->objectName() : QString();
    });
}

}  // namespace errors

#pragma GCC visibility pop
