// The editor's error dialog: a heading band, the short text of a report and
// links to show the whole report or close. Every failure shown gets a new
// instance that deletes itself when closed; it is modeless unless a modal
// window is open, then modal over that window. The URL-list wizard also uses
// it for its own messages (window title, then setErrorReport).
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "errors/ErrorReportView.h"

#pragma GCC visibility push(hidden)

namespace Ui {
class frmShowError;
}

namespace errors {

class frmShowError : public QDialog {
    Q_OBJECT

public:
    explicit frmShowError(QWidget* parent = nullptr);
    ~frmShowError() override;

    // The ErrorReport property: takes the texts, collapses the view, shows the
    // dialog when it is hidden and gives it the focus. A modal dialog returns
    // from here only after the user closed it, and may then be deleted.
    void setErrorReport(const QString& report);
    void ShowDialog();
    void ShowDetails();
    void HideDetails();

    const ErrorReportView& view() const { return view_; }

    // A new dialog for report (the error module's presenter).
    static void present(const QString& report);
    // Installs this dialog, the pointer reset and the active-window name in
    // the error module of the deliverable that links this library.
    static void installInErrorModule();

private slots:
    void onDetailsActivated();
    void onOkActivated();

private:
    void applyLayout();

    std::unique_ptr<Ui::frmShowError> ui_;
    ErrorReportView view_;
};

}  // namespace errors

#pragma GCC visibility pop
