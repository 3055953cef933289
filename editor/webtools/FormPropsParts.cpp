/*
 * Builds the widgets shared by two property dialogs; Qt parents own what is made here, so callers
 * delete nothing.
 */
#include "editor/webtools/FormPropsParts.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "errors/ExceptionHandler.h"

namespace FormPropsParts {

// The returned box is empty; the caller fills it.
QPlainTextEdit* addSourceTab(QTabWidget* tabs)
{
    auto* source = new QWidget(tabs);
    auto* box = new QPlainTextEdit(source);
    box->setObjectName(QStringLiteral("rtbSource"));
    auto* s = new QVBoxLayout(source);
    s->addWidget(box);
    tabs->addTab(source, QStringLiteral("HTML Source"));
    return box;
}

void addCloseButton(QDialog* dialog, QTabWidget* tabs, const char* closeLabel, QSize size)
{
    auto* cmdOK = new QPushButton(QStringLiteral("Close"), dialog);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Captures the closeLabel pointer, not its text, so the string must outlive the dialog, as a
    // literal does.
    QObject::connect(cmdOK, &QPushButton::clicked, dialog, [dialog, closeLabel] {
        GM_TRY {
            dialog->accept();
        }
        GM_TOP_CATCH(closeLabel)
    });
    // Installs the dialog's one top-level layout, so call this once per dialog.
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(tabs);
    layout->addWidget(cmdOK, 0, Qt::AlignRight);
    dialog->resize(size);
}

QString caption(const QString& id, const QString& fallback)
{
    return id.isEmpty() ? fallback : id + QStringLiteral(" Properties");
}

}  // namespace FormPropsParts
