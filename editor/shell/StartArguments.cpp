/*
 * Reads the switches in one pass from left to right, so a repeated switch ends with its later
 * value.
 */
#include "editor/shell/StartArguments.h"

#include <QFileInfo>

StartArguments StartArguments::parse(const QStringList& tokens)
{
    StartArguments out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens.at(i);
        // An empty next token counts as no value, and the field keeps what it had.
        const bool hasNext = i + 1 < tokens.size() && !tokens.at(i + 1).isEmpty();
        if (t == QLatin1String("-d")) {
            if (hasNext)
                out.dpageId = tokens.at(i + 1).trimmed();
        } else if (t == QLatin1String("-i")) {
            if (hasNext)
                out.archivePath = QFileInfo(tokens.at(i + 1).trimmed()).absoluteFilePath();
        } else if (t == QLatin1String("-?") || t == QLatin1String("/?")) {
            // Help drops what was read before it: "-d 5 -?" gives showHelp alone.
            out = StartArguments();
            out.showHelp = true;
            return out;
        }
    }
    return out;
}
