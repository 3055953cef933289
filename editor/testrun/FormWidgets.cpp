/*
 * Builds named child widgets for connection forms and recognises file database names in text.
 * storeOptions() makes its radio buttons through option() and places them in a grid it installs on
 * the frame. The widgets belong to their Qt parent, so callers with a parent must not delete them.
 */
#include "editor/testrun/FormWidgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace FormWidgets {

QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Qt turns auto-default on for push buttons inside a QDialog, so clearing the default flag
    // alone would not be enough.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QRadioButton* option(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QRadioButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QLineEdit* lineEdit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

StoreOptions storeOptions(QGroupBox* frame)
{
    StoreOptions o{};
    o.optExcelFile = option("optExcelFile", QStringLiteral("Excel Spreadsheet"), frame);
    o.optTallowindDB = option("optTallowindDB", QStringLiteral("Local SQL Instance (Tallowind)"), frame);
    o.optAccessDB = option("optAccessDB", QStringLiteral("SQLite Database File"), frame);
    o.optMySQL = option("optMySQL", QStringLiteral("MySQL Database"), frame);
    o.optCnStr = option("optCnStr", QStringLiteral("Connection String (Advanced)"), frame);
    // The constructor installs the layout on frame, which must not have one yet. Cell (2, 1) stays
    // free.
    o.grid = new QGridLayout(frame);
    o.grid->addWidget(o.optExcelFile, 0, 0);
    o.grid->addWidget(o.optTallowindDB, 1, 0);
    o.grid->addWidget(o.optAccessDB, 2, 0);
    o.grid->addWidget(o.optMySQL, 0, 1);
    o.grid->addWidget(o.optCnStr, 1, 1);
    return o;
}

bool holdsFileDatabase(const QString& text)
{
    // The extension may stand anywhere, so a whole connection string matches too. ".mdb" needs its
    // own test because it does not contain ".db".
    return text.contains(QLatin1String(".mdb"), Qt::CaseInsensitive)
           || text.contains(QLatin1String(".sqlite"), Qt::CaseInsensitive)
           || text.contains(QLatin1String(".db"), Qt::CaseInsensitive);
}

}  // namespace FormWidgets
