// Widget makers the connection builders and property windows share: each
// sets the design object name, and buttons never become the default, so
// Enter does not press them.
#pragma once

#include <QString>

class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace FormWidgets {

QPushButton* button(const char* name, const QString& caption, QWidget* parent);
QRadioButton* option(const char* name, const QString& caption, QWidget* parent);
QLineEdit* lineEdit(const char* name, QWidget* parent);

// The kinds of data store a connection can be built for, laid out in two
// columns of frame; a window may add its own kinds to the grid below them.
struct StoreOptions {
    QRadioButton* optExcelFile;
    QRadioButton* optTallowindDB;
    QRadioButton* optAccessDB;
    QRadioButton* optMySQL;
    QRadioButton* optCnStr;
    QGridLayout* grid;
};
StoreOptions storeOptions(QGroupBox* frame);

// True when text names a file database by its extension.
bool holdsFileDatabase(const QString& text);

}  // namespace FormWidgets
