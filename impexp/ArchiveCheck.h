// Validation of an archive's datapage workbook before anything is asked or
// written: every worksheet and column the packages read, every value through
// the packages' own conversions, exactly one datapage, ids present, at most
// 36 characters and unique, child rows chained to the staged datapage,
// NOT NULL columns filled, texts within their rules columns, and a plain
// template file name. A refusal raises the facade's "corrupt or empty"
// error and writes one trace line naming the file, sheet, row, column and reason.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/data/Connection.h"
#include "platform/workbook/Workbook.h"

class ArchiveCheck {
public:
    struct Datapage {
        QString datapageId;
        QString templateFileName;  // "" when none
    };

    // source and text are the error's, so a package import can name itself.
    // A job workbook: exactly one job; tasks of that job; locations of
    // those tasks. Returns the job id and the datapage ids its tasks name.
    struct Job {
        QString jobId;
        QStringList datapageIds;
    };
    static Job checkJob(const QString& workbookPath, db::Connection& rules, const QString& fileForMessages,
                        const QString& source, const QString& text);

    static Datapage checkDatapage(const QString& workbookPath, db::Connection& rules, const QString& fileForMessages,
                                  const QString& source, const QString& text);
};
