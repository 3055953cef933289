// The editor's datapage tree widget (PVTreeViewX1): a QTreeWidget that asks
// before a caption edit starts (F2 or a slow second click) and hands the typed
// caption to a callback that may refuse it. Item data: the key in
// Qt::UserRole, the number in Qt::UserRole + 2. TreeCtrl drives it.
#pragma once

#include <QTreeWidget>
#include <functional>

class DataPageTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kKeyRole = Qt::UserRole;
    static constexpr int kValueRole = Qt::UserRole + 2;

    explicit DataPageTree(QWidget* parent = nullptr);

    // Before an edit: false refuses it.
    std::function<bool(QTreeWidgetItem*)> beforeEdit;
    // After the user typed text: false keeps the old caption.
    std::function<bool(QTreeWidgetItem*, const QString&)> afterEdit;

    // Starts a caption edit as F2 would.
    bool startEdit(QTreeWidgetItem* item);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};
