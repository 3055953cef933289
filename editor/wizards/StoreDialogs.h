// The two dialogs the data store chooser opens: the connection builder and
// the MySQL connection dialog. Program-wide and replaceable, so tests can
// script them; reset() puts the real ones back.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

struct StoreDialogs {
    // The builder's string (the given one after Cancel).
    std::function<QString(QWidget* owner, const QString& cnStr)> builder;
    // The MySQL dialog's string, or nothing when it was cancelled.
    std::function<std::optional<QString>(QWidget* owner, const QString& cnStr)> mySql;

    static StoreDialogs& current();
    static void reset();
};
