/*
 * Shows the control's messages as application-modal boxes; the owner is held through a guarded
 * pointer, so once it is destroyed a box opens without a parent.
 */
#include "picture/MessageBoxSink.h"

#include <QApplication>
#include <QMessageBox>

void MessageBoxSink::show(const QString& text, const QString& title, int style)
{
    QWidget* parent = owner_ ? owner_->window() : nullptr;
    QMessageBox box(style == 16 ? QMessageBox::Critical : QMessageBox::NoIcon, title, text, QMessageBox::Ok,
                    parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void MessageBoxSink::beep()
{
    QApplication::beep();
}
