// Where the system keeps its files. dataRoot() is the writable program folder
// (rules database, LogFile.txt, TraceFile.txt, log.txt, Templates/,
// Download/, Temp/), resourceRoot() the read-only resources (data/*.sql,
// Samples/, help/, images/), configDir() the folder of the INI registry.
// Each is overridable by an environment variable read on every call, so a
// test can point them at temporary folders. Returned paths carry no trailing
// slash; dataRoot() and configDir() are created when missing, with mode 0700.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "platform/runtime/Export.h"

namespace paths {

// $GLENMARROW_HOME, else $XDG_DATA_HOME/glenmarrow (~/.local/share/glenmarrow).
GM_EXPORT QString dataRoot();
// $GLENMARROW_RESOURCES, else <prefix>/share/glenmarrow when installed there,
// else the source tree's resources/ folder.
GM_EXPORT QString resourceRoot();
// $GLENMARROW_CONFIG_DIR, else $XDG_CONFIG_HOME/Quillmoor (~/.config/Quillmoor).
GM_EXPORT QString configDir();

// A new private folder (mode 0700) under dataRoot()/Temp/, created when
// missing, removed with the returned object. Files meant for Templates/ can
// reach it by a rename on the same file system.
GM_EXPORT std::unique_ptr<QTemporaryDir> privateTempDir();
// Lexical path safety for paths built from outside input (addresses, archive
// entries). Nothing here touches the disk except refuseToClear.

// Resolves ".", ".." and repeated "/" in the text of an absolute path; ".."
// above the root stays at the root.
GM_EXPORT QString lexicalNormal(const QString& absolute);
// Whether path lies under root, both normalised lexically; equal counts as under.
GM_EXPORT bool isUnder(const QString& path, const QString& root);
// One path component made harmless: "." gives "_", ".." gives "__", every
// U+0000 becomes "_"; anything else is returned unchanged.
GM_EXPORT QString neutraliseComponent(const QString& c);
// The longest prefix of s whose UTF-8 form has at most maxBytes bytes; never
// splits a surrogate pair.
GM_EXPORT QString capUtf8Bytes(const QString& s, int maxBytes = 255);
// Why a folder must not be emptied wholesale ("not an absolute path", "the
// filesystem root", ...), or nullopt when it may. The root is resolved first
// (resolveForClearing) and refused when it is relative; named through a
// symbolic link ("<link>", "<link>/.", "<link>/x/.."); reached through
// /proc, /sys, /dev or another pseudo file system; or when the resolved
// folder is "/", the root of a mounted file system, a folder with fewer than
// two components, the home folder, the program's own folders (data root,
// settings folder, resources) or a folder that holds any of them.
GM_EXPORT std::optional<QString> refuseToClear(const QString& root);
// The real folder a clear of root empties: every link and "."/".." resolved
// (at most 40 links; a missing tail is kept as spelled). nullopt with the
// reason in *why when refuseToClear refuses it.
GM_EXPORT std::optional<QString> resolveForClearing(const QString& root, QString* why);
// Empties the folder `real` (a result of resolveForClearing) without ever
// following a link or crossing into another file system: links are removed
// as links, folders are entered only by descriptors opened without
// following links, so nothing outside the folder is reached. At most 256
// levels deep; a deeper tree raises. Raises the file error of the first
// entry that cannot be removed.
GM_EXPORT void emptyFolder(const QString& real, const QString& source = QStringLiteral("paths.emptyFolder"));
// The real path of path, its missing tail kept as spelled (links and
// "."/".." of the existing part resolved).
GM_EXPORT QString realPath(const QString& path);

// The program's own folders and the secret-bearing files in them (the rules
// database, Tallowind.ini, logs, exports) are for their owner alone.
// restrictToOwner narrows a folder to 0700 and a regular file to 0600,
// whatever the umask (a link is left alone); false when it could not.
GM_EXPORT bool restrictToOwner(const QString& path);
// Narrows, at start, what an earlier version made wider: the data root, its
// databases/ folder and the settings folder to 0700, the files directly in
// them to 0600.
GM_EXPORT void narrowOwnFiles();

// A new file named prefix followed by a random suffix, created exclusively
// (never through a symbolic link) for writing, with mode 0666 for the umask
// to narrow: the mode a new file of the user's gets, learnt without changing
// the process's umask. Its descriptor (close-on-exec), its path in *created;
// or -1 with errno set, after a few tries when the names are taken.
GM_EXPORT int createNewFile(const QString& prefix, QString* created);

}  // namespace paths
