// An ordered set of links without duplicates: two links are the same when
// their Uri::HashCode is equal, and the first one added is kept. Besides all
// links it keeps the subset not yet stored as documents of a run ("unsaved"),
// so a crawl hands only its new finds to the document source. Web pages keep
// their links in such lists; the crawler filters, merges, stores and writes
// them. Entries are shared between both sets and handed out live.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/Variant.h"
#include "shared/jobs/Fwd.h"
#include "shared/uri/UriListItem.h"

class Uri;
class UriRuleset;

class GM_EXPORT UriList : public IObject {
public:
    UriList();
    ~UriList() override;
    QString typeName() const override;

    bool Exists(const Uri& url) const;
    // Adds the link under its HashCode unless present (a present link keeps
    // its first entry), and queues it as unsaved when ForSaveToDB and not
    // queued yet: a link stored since is queued again with this call's entry.
    // Keeps a copy of url, so one Uri object may be reused for many links.
    void Add(const Uri& url, const QString& SourceUrl = QString(), bool ForSaveToDB = true);
    // One line per link, each ended by CR LF: the link's url, or with
    // isEmail (a Null counts as False) its opaque part (the address of a
    // "mailto" link, "" for others); with IncludeSrcUri ", " and the source
    // address parsed on its own (a source that does not parse raises).
    QString ToString(bool IncludeSrcUri, const Variant& isEmail = Variant(true)) const;
    qint32 Count() const;
    QStringList Keys() const;
    std::vector<std::shared_ptr<UriListItem>> Items() const;
    // The entry stored under key; raises 5 for an absent key and adds nothing.
    std::shared_ptr<UriListItem> Item(const QString& key) const;
    // The entry at a 0-based position; raises 9 outside 0..Count-1.
    std::shared_ptr<UriListItem> ItemByIndex(qint32 index) const;
    // A new list of the links whose match by Ruleset equals ReturnMatches,
    // each queued as unsaved. This list is unchanged.
    std::shared_ptr<UriList> DivideByRuleset(const UriRuleset& Ruleset, bool ReturnMatches = true) const;
    // Adds the links of MergeFrom that this list lacks, in order, queued and
    // without link text. MergeFrom is unchanged (it may be this list).
    void MergeTo(const UriList& MergeFrom);

    // Has a new document source queue the unsaved links for TaskInstance's
    // current run, then empties the unsaved set; a failing source leaves the
    // set as it was.
    void SaveToDB(const std::shared_ptr<Task>& TaskInstance);
    // Writes ToString(IncludeSrcUri, isEmail) through a new file saver,
    // replacing the file; the folder is Filepath up to its last "/" ("" for
    // none, which is the saver's default root).
    void WriteToFile(const QString& Filepath, bool IncludeSrcUri, const Variant& isEmail);

    // The dictionaries themselves (HashCode -> UriListItem), not copies:
    // changes through them are changes of the list.
    Dictionary& RawDictionary();
    Dictionary& RawUnsavedDictionary();
    const Dictionary& RawDictionary() const { return all_; }
    const Dictionary& RawUnsavedDictionary() const { return unsaved_; }

private:
    static std::shared_ptr<UriListItem> itemOf(const Variant& stored);
    // The entry's address: its kept copy, else its url parsed without base.
    static std::shared_ptr<Uri> addressOf(const UriListItem& item);

    Dictionary all_;      // every link in the order first added
    Dictionary unsaved_;  // links queued since the last SaveToDB
};
