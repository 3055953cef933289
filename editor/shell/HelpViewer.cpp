/*
 * Shows help pages in a QTextBrowser whose own link handling is switched off, so that clicks
 * arrive at onAnchor. That method either passes the address to the shell layer or sets it as the
 * browser's next source. Back and Forward use the browser's own history, and its signals enable or
 * disable the two buttons.
 */
#include "editor/shell/HelpViewer.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "errors/ExceptionHandler.h"
#include "platform/shell/ShellOpen.h"

HelpViewer::HelpViewer(const QUrl& home, QWidget* owner) : QWidget(owner, Qt::Window), home_(home)
{
    setObjectName(QStringLiteral("HelpViewer"));
    // Closing destroys the window, so a pointer kept by the caller dangles afterwards unless it is
    // a guarded one such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Glenmarrow Help"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("helpBrowser"));
    // Without this the browser would follow a clicked link itself, web addresses included, besides
    // emitting anchorClicked.
    browser_->setOpenLinks(false);
    auto* back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("cmdBack"));
    auto* forward = new QPushButton(QStringLiteral("Forward"), this);
    forward->setObjectName(QStringLiteral("cmdForward"));
    auto* homeButton = new QPushButton(QStringLiteral("Home"), this);
    homeButton->setObjectName(QStringLiteral("cmdHome"));
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(homeButton, &QPushButton::clicked, this, [this] { browser_->setSource(home_); });
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { errors::guard("HelpViewer.anchorClicked(url)", url.toString(), [&] { onAnchor(url); }); });
    // No page has been visited yet, so both start disabled; the signals connected above take over
    // from here.
    back->setEnabled(false);
    forward->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addWidget(homeButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
    resize(720, 560);
    browser_->setSource(home_);
}

void HelpViewer::onAnchor(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        shellopen::openUrl(url);
        return;
    }
    // A relative link is resolved against the page on show: "b.html" clicked on "help/a.html"
    // leads to "help/b.html".
    browser_->setSource(url.isRelative() ? browser_->source().resolved(url) : url);
}
