// Shows the datapage chooser modally under a caption and returns the chosen
// datapage id ("" when nothing was chosen), and which datapages the user
// deleted from the list meanwhile.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class COpenDpageDialog {
public:
    QString ShowOpenDPage(const QString& Caption, QWidget* owner = nullptr);
    QStringList deletedIds() const { return deleted_; }

private:
    QStringList deleted_;
};
