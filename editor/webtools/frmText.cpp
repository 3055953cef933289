/*
 * Builds a small text window whose box is filled through setText, and keeps the caller's string
 * apart from what the box holds.
 */
#include "editor/webtools/frmText.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmText::frmText(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Closing destroys the object, so create it with new and drop pointers to it once it may have
    // been closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Form1"));
    rtbText_ = new QPlainTextEdit(this);
    rtbText_->setObjectName(QStringLiteral("rtbText"));
    cmdOK_ = new QPushButton(QStringLiteral("Close"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    connect(cmdOK_, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rtbText_);
    layout->addLayout(buttons);
    resize(560, 400);
}

void frmText::setText(const QString& text)
{
    text_ = text;
    rtbText_->setPlainText(text);
}
