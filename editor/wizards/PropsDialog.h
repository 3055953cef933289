// What the datapage, dataset and field property dialogs have in common: the
// tab strip, the row of OK, Cancel and Apply, the dirty flag that enables
// Apply, and the guarded button handlers. A dialog adds its pages, says how
// its values are written and what Apply and Cancel do besides.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <functional>

class IEditorHost;
class QPushButton;
class QTabWidget;

class PropsDialog : public QDialog {
    Q_OBJECT
public:
    ~PropsDialog() override;

    void setIsDirty(bool v);
    bool isDirty() const { return isDirty_; }
    // Apply writes, refreshes the editor's tree and keeps the dialog open; OK
    // writes, refreshes and closes; Cancel closes without writing. Apply and
    // OK write nothing when a value is refused.
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    enum class ButtonOrder { OkCancelApply, ApplyCancelOk };

    // name is the window's object name and the first part of its handler labels.
    PropsDialog(IEditorHost& host, const char* name, const QString& title, QWidget* owner);

    // Puts the tab strip above the button row, sizes the window and wires the
    // buttons; call once all pages are added, before loading the values.
    void finishLayout(ButtonOrder order, int width, int height);
    // A slot that marks the dialog changed, reported under label (a literal:
    // the slot keeps the pointer).
    std::function<void()> markDirty(const char* label);

    // True when the values must not be written; the refusal is already shown.
    virtual bool refused() const { return false; }
    // Writes every value back; a value that cannot be converted throws before
    // anything is written.
    virtual void writeAll() = 0;
    // After Apply wrote, before the tree is refreshed.
    virtual void applied() {}
    // Before Cancel closes the dialog.
    virtual void cancelled() {}

    void reject() override;

    IEditorHost& host_;
    QTabWidget* tabs_;

private:
    QByteArray label(const char* handler) const;
    // Every edit a person makes on the pages marks the dialog changed, so
    // Apply wakes whatever the box.
    void watchEdits();

    QByteArray name_;
    bool isDirty_ = false;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QPushButton* cmdApply_ = nullptr;
};
