// Reads .xlsx files back with LibreOffice's converter (soffice --headless
// --convert-to csv, from libreoffice-calc-nogui), a second reader this
// project did not write, so store tests check that an office program opens
// what the stores write. Each call runs one soffice process with a profile of
// its own, bounded in time; a converter that cannot run fails the calling
// test through the result's error.
#pragma once

#include <QString>
#include <QStringList>

namespace office_reader {

struct Csv {
    bool ok = false;
    QString error;    // what went wrong when ok is false
    QStringList rows;  // the first sheet's lines as LibreOffice writes them (comma separated, UTF-8)
};

Csv firstSheet(const QString& path, int timeoutMs = 120000);

}  // namespace office_reader
