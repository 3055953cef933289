// What a link list needs of the file saver: writing one text file
// (UriList::WriteToFile). The real file saver implements it; each use takes
// a fresh object from the factory registered at start-up.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/runtime/Export.h"

class GM_EXPORT IUriListFileSaver {
public:
    using Factory = std::function<std::shared_ptr<IUriListFileSaver>()>;

    virtual ~IUriListFileSaver();

    // The folder to save in; "" means the saver's default root folder.
    virtual void setRootFolder(const QString& folder) = 0;
    virtual void setFileName(const QString& name) = 0;
    // Writes text into the file and returns its full path. The link list
    // always calls it with Overwrite true and Append false: an existing file
    // at that path is replaced by a new one holding exactly the text.
    // WebPage::LoadFromString calls it with Overwrite and Append false: the
    // text goes into a new Unicode (UTF-16 with a byte-order mark) file at
    // the first free name, "(1)", "(2)" … put before the extension when the
    // name is taken, and its full path is returned.
    // Failures are reported and raised.
    virtual QString SaveText(const QString& text, bool Overwrite, bool Append) = 0;

    // Registers the factory (an empty one removes it).
    static void setFactory(Factory factory);
    // A new file saver; raises 91 when no factory is registered.
    static std::shared_ptr<IUriListFileSaver> create();
};
