// Download paths from hostile addresses: the input is the document's address
// (first line) and a folder template (second line, "[URLPATH]\[URLQUERY]"
// when absent). Whatever the address holds, the computed folder path and
// file name must lie under the root, and no component may pass 255 bytes.
#include <QDir>
#include <cstdlib>

#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"
#include "shared/download/FileSaver.h"
#include "shared/uri/Uri.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    const qsizetype split = input.indexOf(u'\n');
    const QString address = split < 0 ? input : input.left(split);
    const QString folder = split < 0 ? QStringLiteral("[URLPATH]\\[URLQUERY]") : input.mid(split + 1);
    const QString root = QDir::tempPath() + QStringLiteral("/fuzz-download-root");
    auto url = std::make_shared<Uri>();
    try {
        url->Parse(address);
    } catch (const Failure&) {
        return 0;
    }
    FileSaver saver;
    saver.setRootFolder(root);
    saver.setDocFolder(folder);
    saver.setFileName(QStringLiteral("[FILENAME]_[QUERYSTRING]"));
    saver.setSrcUrl(url);
    try {
        const QString path = saver.CalcFullPath();
        if (!paths::isUnder(path, root))
            std::abort();
        for (const QString& part : path.mid(root.size()).split(u'/'))
            if (part.toUtf8().size() > 255 || part == QLatin1String("..") || part.contains(QChar(0)))
                std::abort();
    } catch (const Failure&) {
    }
    return 0;
}
