// A workbook store whose folder turns into a file while a run goes on: the
// workbook "prices.xlsx" in a folder "books" made under a parent folder.
// Armed on a run, the run's first progress report moves the folder aside
// (to "books.moved") and puts a file of its name in its place, so the run's
// write of the workbook fails. Root or not, a folder that is a file cannot
// take the workbook's new copy.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>

#include "shared/model/DataPage.h"
#include "tests/support/WorkbookCnStr.h"

class FolderTurnsFile {
public:
    // Makes the folder; callers ASSERT_TRUE(made()).
    explicit FolderTurnsFile(const QString& parent)
        : folder(QDir(parent).filePath(QStringLiteral("books"))), book(folder + QStringLiteral("/prices.xlsx")),
          made_(QDir().mkpath(folder))
    {
    }

    bool made() const { return made_; }

    // The workbook as a dataset's store.
    QString connectionString() const { return workbookCnStr(book); }

    // The folder turns into a file on the first progress report run gives
    // from now on.
    void armOn(DataPage& run)
    {
        hook_ = QObject::connect(&run, &DataPage::OnProgressChange, &context_, [this](qint32, qint32) {
            if (swapped_)
                return;
            swapped_ = true;
            ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        });
    }

    bool swapped() const { return swapped_; }

    // No more turning, and the folder back in the file's place. Callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    void restore()
    {
        QObject::disconnect(hook_);
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".moved"), folder));
    }

    const QString folder;
    const QString book;

private:
    bool made_;
    bool swapped_ = false;
    QObject context_;  // ends the hook with this object
    QMetaObject::Connection hook_;
};
