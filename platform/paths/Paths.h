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

#include <sys/types.h>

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
// entries); these touch no disk.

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
// A folder is known by its identity, not by its spelling. Every function
// below walks a path one component at a time from "/", each folder opened
// from the one before it without following a link (a link on the way is
// read and its target walked the same way), and works on the descriptor the
// walk ends at: a link or rename made later cannot change which folder that
// is.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

// Why a folder must not be emptied wholesale ("not an absolute path", "the
// filesystem root", ...), or nullopt when it may. Refused: a relative path;
// one whose last name is a link ("<link>", "<link>/.", "<link>/x/..") or
// whose ".." follows a missing folder ("<root>/none/../<link>/home"); one
// reached through /proc, /sys, /dev or another pseudo file system; "/", a
// folder with fewer than two components, the root of a mount (bind mounts
// included); the home folder, the program's own folders (data root, its
// databases/, Templates/, Temp/ and Download/, the settings folder,
// resources) or a folder that holds one, compared by device and inode as
// well as by path.
GM_EXPORT std::optional<QString> refuseToClear(const QString& root);
// The real folder a clear of root would empty: every link and "."/".."
// resolved (at most 40 links; a missing tail is kept as spelled). nullopt
// with the reason in *why when refuseToClear refuses it. For showing only:
// clearFolder is the clear.
GM_EXPORT std::optional<QString> resolveForClearing(const QString& root, QString* why);
// Opens the folder root names once, refuses it as refuseToClear does, and
// empties that open folder (emptyFolder's walk); with removeItself the
// emptied folder is removed too, while its name still names it. Returns the
// reason when refused, nullopt when emptied or missing. Raises the file
// error of the first entry that cannot be removed.
GM_EXPORT std::optional<QString> clearFolder(const QString& root, const QString& source, bool removeItself = false);
// Empties the folder at `real`, a path without links (a link on the way
// raises), without ever following a link or crossing into another file
// system: links are removed as links, folders are entered only by
// descriptors opened without following links, so nothing outside the folder
// is reached. At most 256 levels deep; a deeper tree raises. Raises the
// file error of the first entry that cannot be removed.
GM_EXPORT void emptyFolder(const QString& real, const QString& source = QStringLiteral("paths.emptyFolder"));
// The real path of path, its missing tail kept as spelled (links and
// "."/".." of the existing part resolved).
GM_EXPORT QString realPath(const QString& path);

// A folder opened for writing files under a root.
struct GM_EXPORT SaveFolder {
    int fd = -1;           // O_PATH descriptor of the folder, the caller's to close
    int error = 0;         // errno when it could not be opened or made
    bool outside = false;  // the path leads out of the root
    QString real;          // its real path, for messages
};
// Opens root (made when missing, links on the way followed as the walk
// follows them), then the folders `below` names under it, each made when
// missing (mode 0777 for the umask) and opened relative to the one before.
// A link below the root is followed only while it leads to a folder under
// the root, and nothing is made outside it: a folder swapped for a link
// mid-walk leads to `outside`, never elsewhere.
GM_EXPORT SaveFolder openSaveFolder(const QString& root, const QStringList& below);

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
