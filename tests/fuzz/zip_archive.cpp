// The ZIP reading path over arbitrary files: listing never yields a name
// that could leave its folder, and every listed entry is either extracted as
// a new regular file inside a fresh private folder, within small limits, or
// refused with the layer's error, leaving nothing behind.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/runtime/Failure.h"
#include "platform/zip/Archive.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzEnvironment::scratchFile(data, size, QStringLiteral(".zip"));
    const zipfile::Limits limits{1 << 20, 4 << 20, 64};
    std::unique_ptr<zipfile::Archive> archive;
    try {
        archive = std::make_unique<zipfile::Archive>(path, limits);
    } catch (const Failure& f) {
        if (f.number() != zipfile::Archive::kError)
            std::abort();
        return 0;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    for (const zipfile::EntryInfo& e : archive->list(QStringLiteral("*"))) {
        if (!zipfile::isPlainBaseName(e.name))
            std::abort();
        try {
            const QString out = archive->extract(e.name, folder.path());
            const QFileInfo info(out);
            if (info.isSymLink() || !info.isFile() || info.absolutePath() != QDir(folder.path()).absolutePath()
                || info.size() > limits.perEntry)
                std::abort();
        } catch (const Failure& f) {
            if (f.number() != zipfile::Archive::kError)
                std::abort();
        }
    }
    // Nothing but regular files directly in the folder.
    for (const QFileInfo& info : QDir(folder.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (info.isSymLink() || !info.isFile())
            std::abort();
    return 0;
}
