// Regenerates the sample job packages: make_samples [folder]. Builds each
// sample in a temporary data root of its own (a fresh rules database made
// from the resource scripts) and exports it into the folder, by default the
// resources' Samples folder, from which the sample pages are also read.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include "impexp/KestrovaImpExp.h"
#include "impexp/samples/SampleBookList.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"
#include "shared/KestrovaShared.h"
#include "shared/rulesdb/RulesDbSetup.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString samples = paths::resourceRoot() + QStringLiteral("/Samples");
    const QStringList args = app.arguments();
    const QString folder = QDir(args.size() > 1 ? args.at(1) : samples).absolutePath();

    QTemporaryDir root;
    if (!root.isValid() || !QDir().mkpath(folder)) {
        QTextStream(stderr) << "make_samples: cannot prepare " << folder << '\n';
        return 1;
    }
    // Everything the build writes stays in the temporary root.
    qputenv("GLENMARROW_HOME", QDir(root.path()).filePath(QStringLiteral("home")).toUtf8());
    qputenv("GLENMARROW_CONFIG_DIR", QDir(root.path()).filePath(QStringLiteral("config")).toUtf8());
    KestrovaShared::initialise();
    KestrovaImpExp::initialise();
    const QString archive = QDir(folder).filePath(SampleBookList::kArchiveFile);
    try {
        RulesDbSetup::createRulesDatabase();
        SampleBookList::make(QDir(samples).filePath(SampleBookList::kPageFile), archive);
    } catch (const Failure& f) {
        QTextStream(stderr) << "make_samples: " << f.description() << " (" << f.number() << ", " << f.source() << ")\n";
        return 1;
    }
    QTextStream(stdout) << "wrote " << archive << '\n';
    return 0;
}
