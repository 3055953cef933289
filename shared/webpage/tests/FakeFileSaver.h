// A file saver for the page tests: writes UTF-16LE with a byte-order mark,
// as the real saver does, at the first free name in its root folder, and
// records what it was asked.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "shared/uri/IUriListFileSaver.h"

class FakeFileSaver : public IUriListFileSaver {
public:
    explicit FakeFileSaver(QString defaultRoot) : defaultRoot_(std::move(defaultRoot)) {}
    void setRootFolder(const QString& folder) override { root = folder; }
    void setFileName(const QString& name) override { fileName = name; }
    QString SaveText(const QString& text, bool Overwrite, bool Append) override
    {
        overwrite = Overwrite;
        append = Append;
        const QDir dir(root.isEmpty() ? defaultRoot_ : root);
        const QFileInfo name(fileName);
        QString path = dir.filePath(fileName);
        for (int n = 1; QFileInfo::exists(path); ++n)
            path = dir.filePath(QStringLiteral("%1(%2).%3").arg(name.completeBaseName()).arg(n).arg(name.suffix()));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("\xFF\xFE");
            f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        }
        savedPaths.append(path);
        return path;
    }

    QString root;
    QString fileName;
    bool overwrite = true;
    bool append = true;
    QStringList savedPaths;

private:
    QString defaultRoot_;
};
