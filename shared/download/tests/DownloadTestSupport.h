// Shared pieces of the download tests: a run in a fresh rules database with a
// saver writing under a temporary root, and readers of the run's rows.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "shared/rulesdb/D_Doc.h"
#include "shared/rulesdb/D_DownloadMgr.h"
#include "shared/uri/Uri.h"
#include "tests/support/FakeDownloadTask.h"
#include "tests/support/RecordingWaiter.h"
#include "tests/support/RulesDbFixture.h"

namespace dltest {

// One row's download state.
struct RowState {
    QString code;
    qint32 tries = -1;
    QString tempUri;
};

inline RowState rowState(const QString& docId)
{
    db::Recordset rs = D_Doc().GetDoc(docId);
    RowState s;
    if (rs.recordCount() < 1)
        return s;
    const Variant code = rs.value(QStringLiteral("copy_completion_code"));
    const Variant tries = rs.value(QStringLiteral("copy_try_count"));
    const Variant temp = rs.value(QStringLiteral("temp_uri"));
    s.code = code.isNull() ? QString() : code.toString();
    s.tries = tries.isNull() ? 0 : tries.toInt32();
    s.tempUri = temp.isNull() ? QString() : temp.toString();
    return s;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Every file under a folder, recursively.
inline QStringList filesUnder(const QString& folder)
{
    QStringList out;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir() && !info.isSymLink())
            out << filesUnder(info.filePath());
        else
            out << info.filePath();
    }
    return out;
}

// A run with a saver under a temporary root and a template client.
struct TestRun {
    RulesDbFixture db;
    QTemporaryDir tmp;
    std::shared_ptr<FakeDownloadTask> task = std::make_shared<FakeDownloadTask>();
    std::shared_ptr<FileSaver> saver = std::make_shared<FileSaver>();
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
    std::shared_ptr<RecordingWaiter> waiter = std::make_shared<RecordingWaiter>();

    TestRun()
    {
        saver->setRootFolder(root());
        saver->setTask(task);
    }
    QString root() const { return tmp.path() + QStringLiteral("/out"); }
    db::Recordset rows() { return D_DownloadMgr().GetNonDownloadedFiles(task->jobId, task->taskId, task->jobStart); }
    // Relative addresses of the rows resolve against base, the task's own
    // (static) address.
    void setBase(const QString& base) { client->setStaticRelativeUrlString(base); }
};

}  // namespace dltest
