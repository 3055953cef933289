// Decides where a downloaded or generated document is stored and writes it
// there. A path is a root folder taken literally, up to three folders (job,
// task, document) and a file name, each given as a tag template resolved
// from the owning task, the document id, the clock and the source address.
// Each task owns one saver; other code makes one for a single write. One
// thread; the saver holds its task weakly (an expired task counts as none)
// and the source-address object it is given.
//
// Paths built from addresses never leave the root: "." and ".." components
// are neutralised, every component is capped at 255 UTF-8 bytes and the
// joined folder path must lie under the root (0x8082B916). Files are made
// in a folder opened by a walk from the root that never follows a link out
// of it (paths::openSaveFolder), so a folder swapped for a link mid-save
// raises 0x8082B916 and nothing is written elsewhere. A folder path
// past 243 UTF-16 units is cut to 242 and keeps its final "/" (a cut
// component left as "." or ".." goes), so a file always lands in the last
// folder the path names. Files are claimed with O_CREAT|O_EXCL|O_NOFOLLOW,
// so nothing is ever written through a symbolic link and two writes never
// share a name. A taken name is numbered "(1)", "(2)", ... up to the int
// range, past which the write fails with the file error 58; under the
// 255-byte cap the base gives way first, then the extension, never the
// number. CopyFile reads regular files only: a pipe, a device or a folder
// fails with the file error (75, a folder 58) before any name is claimed.
//
// Contracts for the job model:
// - The task's settings text stores Serialize() verbatim between "[!FIL!]"
//   and "[iFILi]" and hands that text back to Deserialize().
// - A task run that empties the root first (ClearRootFolder) reports a
//   failure there as 0x801380E9.
// - Temporary text files (the SourceText of a run, page texts saved under
//   "StringFileCreatePath") go into StringFileCreateFolder(), never into the
//   working directory.
#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "shared/text/BString.h"
#include "shared/text/ISerializable.h"
#include "shared/uri/IUriListFileSaver.h"

class ByteStream;
class IDownloadTask;
class Uri;

class GM_EXPORT FileSaver : public IUriListFileSaver, public ISerializable {
public:
    // A folder that cannot be created, a root that is missing or not absolute.
    static constexpr qint32 kFolderError = qint32(0x8082B915u);
    // A folder path that would lie outside the root.
    static constexpr qint32 kOutsideRoot = qint32(0x8082B916u);
    // A root that ClearRootFolder refuses to empty.
    static constexpr qint32 kClearRefused = qint32(0x8082B917u);

    FileSaver();
    ~FileSaver() override;
    FileSaver(const FileSaver&) = delete;
    FileSaver& operator=(const FileSaver&) = delete;

    // The templates themselves: a caller may change them through the object.
    // Setters assign into the held object; it is never replaced.
    std::shared_ptr<BString> RootFolder() const { return rootFolder_; }
    std::shared_ptr<BString> JobFolder() const { return jobFolder_; }
    std::shared_ptr<BString> TaskFolder() const { return taskFolder_; }
    std::shared_ptr<BString> DocFolder() const { return docFolder_; }
    std::shared_ptr<BString> FileName() const { return fileName_; }
    void setRootFolder(const QString& folder) override;
    void setJobFolder(const QString& value);
    void setTaskFolder(const QString& value);
    void setDocFolder(const QString& value);
    void setFileName(const QString& name) override;

    // The address of the document being saved; held, never copied. Null
    // leaves the address tags in names, and a file name then raises 91.
    void setSrcUrl(std::shared_ptr<Uri> url);
    std::shared_ptr<Uri> SrcUrl() const { return srcUrl_; }
    void SetDocID(const QString& vData);
    void setTask(const std::shared_ptr<IDownloadTask>& task);
    // The owning task, or null when none is set or it has gone.
    std::shared_ptr<IDownloadTask> Task() const { return task_.lock(); }

    // Writes text and returns the file's path. Overwrite deletes a file at
    // CalcFullPath() first (one the user may not write raises 70 and stays);
    // Append adds the text to an existing file there in Windows-1252; else a
    // new UTF-16LE file with a byte-order mark is written at a free name.
    QString SaveText(const QString& text, bool Overwrite = false, bool Append = false) override;
    // Writes every byte of the stream, from its start, at a free name.
    QString SaveStream(const std::shared_ptr<ByteStream>& oStream);
    // Copies a file (a path, or a file: URL of this host) to a free name.
    QString CopyFile(const QString& SrcFile);
    // Deletes everything under the root as stored (no tags, no default
    // root); a blank root deletes nothing. The root is opened once and
    // emptied through that open folder (paths::clearFolder); its refusals
    // raise kClearRefused.
    void ClearRootFolder();
    // The folder path and the file name, without creating anything.
    QString CalcFullPath();
    // The folder path from the templates; it ends in "/".
    QString BuildFolderPath();
    // The root as BuildFolderPath starts from ("/" separators, no final
    // "/"; the default root when the template is blank); "" when neither
    // is set.
    QString RootPath();
    // Creates the folder and its missing parents; returns its path without
    // a trailing "/".
    QString EnsureFolderExists(const QString& FolderPath);
    // Raises kOutsideRoot unless folder, its links resolved (a missing tail
    // as spelled), lies under the resolved root.
    void checkResolvedInsideRoot(const QString& folder);

    // <FileSaver><DocFolder value=".."/>...<TaskFolder value=".."/></FileSaver>
    QString Serialize(const QString& ignoreList = QString()) override;
    // Text that is not XML changes nothing; a child without "value" raises 91.
    void Deserialize(const QString& xml) override;

    // The folder for temporary text files: the option "StringFileCreatePath"
    // with "/" separators and a trailing "/", else the system's temporary folder.
    static QString StringFileCreateFolder();
    // Whether an address names a local file: an absolute path ("/…", not a
    // network-path reference "//host…") or a file: URL. Such an address is
    // read from the disk, never resolved against a web address.
    static bool isLocalPath(const QString& address);

    // The name f + numStr + extension as a free-name search tries it in dir:
    // the path within its limit and no component over 255 UTF-8 bytes, the
    // base giving way first, then the extension; numStr always stays. f is
    // left as cut.
    static QString TrimFile(const QString& dir, QString& f, const QString& numStr, const QString& extension);

private:
    friend class FileSaverTestPeer;

    // The folder a save writes into, held open (see paths::openSaveFolder):
    // every file of a save is made, opened or removed relative to it.
    class HeldFolder {
    public:
        HeldFolder() = default;
        HeldFolder(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
        ~HeldFolder();
        HeldFolder(HeldFolder&& other) noexcept;
        HeldFolder& operator=(HeldFolder&& other) noexcept;
        HeldFolder(const HeldFolder&) = delete;
        HeldFolder& operator=(const HeldFolder&) = delete;
        int fd() const { return fd_; }
        // As spelled, without a final "/"; "" for "/".
        const QString& path() const { return path_; }

    private:
        int fd_ = -1;
        QString path_;
    };
    // A free name in a folder; fd >= 0 when the name was claimed (created
    // empty), -1 when a folder of that name exists and the name is unclaimed.
    struct Claim {
        HeldFolder folder;
        QString name;
        QString path;
        int fd = -1;
    };

    std::shared_ptr<BString> GetFileSystemName(const QString& str, bool IsFolder);
    std::shared_ptr<BString> ReplaceAliases(const QString& str) const;
    std::shared_ptr<BString> ReplaceTags(const QString& str);
    std::shared_ptr<BString> ReplaceTags(const QString& str, const Date& now);
    std::shared_ptr<BString> FileSystemEncode(const QString& str, bool IsFolder) const;
    static std::shared_ptr<BString> RemoveSlashes(const std::shared_ptr<BString>& s);
    QString GetFilename(const Uri& u) const;
    std::shared_ptr<BString> GetDefaultRootFolder();
    QString resolveName(const QString& str, bool IsFolder, const Date& now);
    QString CalcFileName();
    // BuildFolderPath without its look at where links lead.
    QString folderText();
    // Opens (and makes) the folder BuildFolderPath names, walking from the
    // root without following a link out of it (raises kOutsideRoot).
    HeldFolder OpenFolder();
    Claim GetCreateableFullPath();
    bool MakeDirectory(const QString& path);
    Claim GetCreateableFileName(HeldFolder folder, const QString& filename);
    void ClearFolder(const QString& FolderPath);
    // The normalised root ("/" separators), default root included; raises
    // when both are blank.
    QString rootPath();

    std::vector<std::pair<QString, QString>> aliases_;    // 102 (alias, replacement) pairs, in order
    std::vector<std::pair<QString, QString>> fileMap_;    // character -> replacement, in order
    std::vector<std::pair<QString, QString>> folderMap_;  // as fileMap_'s first seven, then "/" -> "\"
    std::vector<QString> dynamicExtensions_;              // lower case; "" stands for none

    std::shared_ptr<BString> rootFolder_;
    std::shared_ptr<BString> jobFolder_;
    std::shared_ptr<BString> taskFolder_;
    std::shared_ptr<BString> docFolder_;
    std::shared_ptr<BString> fileName_;
    std::weak_ptr<IDownloadTask> task_;
    std::shared_ptr<BString> docId_;
    std::shared_ptr<Uri> srcUrl_;
    std::shared_ptr<BString> defaultRoot_;  // "DefaultDownloadPath", read while it yields nothing
    // (folder, base, extension) -> last counter this saver claimed; probing
    // starts there. Valid while no file of the series is removed.
    QHash<QString, int> counters_;
};
