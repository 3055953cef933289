// A workbook's lock file as another program (or a killed run of ours) left
// it: read beside a scratch workbook by the writer's lock. A line that is not
// ours refuses the lock as the workbook being open elsewhere, and one of ours
// naming another host as another machine's run; both are left byte for byte.
// Any other line of ours is taken over and goes when the lock is let go.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "platform/workbook/WorkbookFileLock.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString book = QFileInfo(FuzzEnvironment::scratchFile(data, 0, QStringLiteral(".xlsx"))).absoluteFilePath();
    const QString lockPath = wb::WorkbookFileLock::pathFor(book);
    {
        QFile lock(lockPath);
        if (!lock.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        lock.write(content);
    }
    wb::WorkbookFileLock::Refusal why = wb::WorkbookFileLock::Refusal::None;
    QString text;
    {
        const auto held = wb::WorkbookFileLock::take(book, 0, &why, &text);
        const QByteArray head = content.left(4096);
        if (wb::WorkbookFileLock::isOwnLine(head) && !wb::WorkbookFileLock::isOtherHostLine(head)) {
            if (!held)
                std::abort();  // ours, held by no one: taken over
        } else {
            const auto expected = wb::WorkbookFileLock::isOwnLine(head) ? wb::WorkbookFileLock::Refusal::OtherHost
                                                                        : wb::WorkbookFileLock::Refusal::OpenElsewhere;
            if (held || why != expected || text.size() > 1000 + 2 * lockPath.size())
                std::abort();
            QFile lock(lockPath);
            if (!lock.open(QIODevice::ReadOnly) || lock.readAll() != content)
                std::abort();  // theirs is never changed
        }
    }
    QFile::remove(lockPath);
    return 0;
}
