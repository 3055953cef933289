#include "shared/jobs/Doc.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/design/IDocPlugin.h"
#include "shared/jobs/Task.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/model/DataPage.h"
#include "shared/webpage/DocumentLoader.h"
#include "shared/download/FileSaver.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

Doc::Doc() = default;
Doc::~Doc() = default;

std::shared_ptr<MetaDoc> Doc::Metadata()
{
    GM_TRY {
        if (metadata_)
            return metadata_;
        // Attached before it is filled: a failure below leaves it attached.
        metadata_ = std::make_shared<MetaDoc>();
        metadata_->setSourceUri(sourceUri_);
        metadata_->setLocalPath(localPath_);
        metadata_->setDocId(docId_);
        metadata_->setDownloadComplete(copyCompleteTime_);
        if (auto task = task_.lock()) {
            if (auto page = task->DataPage()) {
                metadata_->setDatapageId(page->Id());
                metadata_->setDatapageName(page->DisplayName());
            }
        }
        return metadata_;
    }
    GM_CATCH("Doc.Metadata")
}

namespace {

// The local file an address names: a path as it is, a file: URL by its
// path; "" for anything else.
QString localFileOf(const QString& address)
{
    if (QDir::isAbsolutePath(address))
        return address;
    return DocumentLoader::localPathOf(address);
}

}  // namespace

QString Doc::GetSrcText(IDocPlugin& DocPlugin)
{
    GM_TRY {
        auto task = task_.lock();
        if (!task)
            raiseRuntime(91);

        // The cleanse passes rewrite the file they are given. Only a copy
        // this run saved under the task's download root may be rewritten;
        // a document read in place is the user's own file (or an address)
        // and must stay as it is.
        const QString path = localPath_;
        const QString file = localFileOf(path);
        bool savedThisRun = false;
        if (!file.isEmpty() && path != sourceUri_) {
            const QString root = task->SaveAsTemplate()->RootPath();
            savedThisRun = !root.isEmpty() && paths::isUnder(QFileInfo(file).absoluteFilePath(), root);
        }

        // A cleanse that failed leaves the text as its steps left it, and the
        // run goes on; each failed step is logged with the task, the page
        // and the error, and counted in the page's statistics.
        const auto cleanse = [&](const QString& target, const QString& method, const QString& parameters) {
            DocPlugin.CleanseDocument(target, method, parameters);
            for (const Failure& failure : DocPlugin.CleanseFailures()) {
                DictionaryUtils::Trace(task->TaskName() + QStringLiteral(": the cleanse ") + method +
                                           QStringLiteral(" of ") + sourceUri_ + QStringLiteral(" failed: Error ") +
                                           QString::number(failure.number()) + QStringLiteral(" (") +
                                           failure.source() + QStringLiteral("): ") + failure.description(),
                                       QStringLiteral("Task"));
                Metadata()->IncrementCleanseErrorCount();
            }
        };

        // Both cleanse passes of the task over target, then its source. The
        // task is looked up again between the passes: it may be gone by then.
        const auto cleanseAndRead = [&](const QString& target) {
            cleanse(target, task->DocCleanseMethod(), task->DocCleanseParams());
            task = task_.lock();
            if (!task)
                raiseRuntime(91);
            cleanse(target, task->DocCleanseMethod2(), task->DocCleanseParams2());
            DocPlugin.OpenDocument(target);
            return DocPlugin.GetSource();
        };

        if (savedThisRun)
            return cleanseAndRead(localPath_);

        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            // An address (or nothing readable): opened as it is, no cleanse.
            DocPlugin.OpenDocument(path);
            return DocPlugin.GetSource();
        }

        // A private copy with the same suffix, so the plug-in reads the
        // document as the same kind; removed on every way out.
        const QString suffix = QFileInfo(file).suffix();
        QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/gm-doc-XXXXXX")
                            + (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix));
        QFile original(file);
        if (!original.open(QIODevice::ReadOnly) || !copy.open())
            throw Failure(75, QStringLiteral("Doc.GetSrcText"),
                          QStringLiteral("Path/File access error (") + file + QStringLiteral(")"));
        const QByteArray bytes = original.readAll();
        if (copy.write(bytes) != bytes.size())
            throw Failure(75, QStringLiteral("Doc.GetSrcText"),
                          QStringLiteral("Path/File access error (") + copy.fileName() + QStringLiteral(")"));
        copy.close();
        return cleanseAndRead(copy.fileName());
    }
    GM_CATCH("Doc.GetSrcText(DocPlugin)")
}
