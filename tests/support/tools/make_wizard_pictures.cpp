// Regenerates the editor's wizard animations: make_wizard_pictures <folder>
// (the source tree's resources/images/wizards when no folder is given).
#include <QCoreApplication>
#include <QTextStream>

#include "tests/support/WizardPictures.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.size() > 1 ? args.at(1) : QStringLiteral(GM_SOURCE_RESOURCES "/images/wizards");
    QString error;
    if (!WizardPictures::writeAll(folder, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    QTextStream(stdout) << "wrote the wizard pictures into " << folder << '\n';
    return 0;
}
