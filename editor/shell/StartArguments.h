// What the editor's command line asks for: a datapage to open ("-d"), an
// archive to import and open ("-i", made absolute), or the usage box ("-?",
// "/?"). Tokens are compared whole and case-sensitively; the value after a
// switch is examined as a token too, so "-d -i x" opens the id "-i".
#pragma once

#include <QString>
#include <QStringList>

struct StartArguments {
    QString dpageId;
    QString archivePath;
    bool showHelp = false;

    // tokens: the arguments without the program path.
    static StartArguments parse(const QStringList& tokens);
};
