/*
 * Keeps links in two dictionaries keyed by Uri::HashCode: one for the whole list, one for what
 * SaveToDB still has to pass on. Links enter through Add, which DivideByRuleset and MergeTo also
 * use after turning a stored entry back into an address with addressOf. Entries are read back
 * through itemOf, which checks their type. A failure inside GM_TRY reaches GM_CATCH, which gets
 * the method's signature and arguments for the report.
 */
#include "shared/uri/UriList.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/uri/IUriListDocSource.h"
#include "shared/uri/IUriListFileSaver.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriRuleset.h"

namespace {

// A non-owning handle for the error report's argument list.
template <class T>
Variant objectArg(const T& object)
{
    // The aliasing constructor pairs an empty owner with the raw pointer, so nothing is counted or
    // deleted. The object must therefore outlive the Variant.
    return Variant(std::shared_ptr<IObject>(std::shared_ptr<IObject>(), const_cast<T*>(&object)));
}

}  // namespace

UriList::UriList()
{
    // Keys that differ only in letter case stay separate here; any case folding has to happen in
    // HashCode.
    all_.setCompareMode(rt::CompareMethod::Binary);
}

UriList::~UriList() = default;

QString UriList::typeName() const
{
    return QStringLiteral("UriList");
}

std::shared_ptr<UriListItem> UriList::itemOf(const Variant& stored)
{
    // RawDictionary lets callers store anything, so a value of another type becomes null here and
    // raises instead of being dereferenced later.
    auto item = std::dynamic_pointer_cast<UriListItem>(stored.toObject());
    if (!item)
        raiseRuntime(13);
    return item;
}

std::shared_ptr<Uri> UriList::addressOf(const UriListItem& item)
{
    // A copy, because callers may change the result (DivideByRuleset sets its link text) while the
    // kept address must stay as added.
    if (const Uri* kept = item.parsedUri())
        return kept->cloneUri();
    auto address = std::make_shared<Uri>();
    address->Parse(item.url());
    return address;
}

bool UriList::Exists(const Uri& url) const
{
    GM_TRY {
        return all_.exists(url.HashCode());
    }
    GM_CATCH("UriList.Exists(url)", objectArg(url))
}

// Both dictionaries share one new entry, so a change to it shows in both. setUrl has to precede
// keepAddress, since it drops the kept address. The two membership tests are independent: for a
// known link added again after SaveToDB, all_ keeps the old entry and unsaved_ gets the new one
// with its own SourceUrl.
void UriList::Add(const Uri& url, const QString& SourceUrl, bool ForSaveToDB)
{
    GM_TRY {
        const QString key = url.HashCode();
        auto item = std::make_shared<UriListItem>();
        item->setUrl(url.ToString()->ToString());
        item->setSrcUrl(SourceUrl);
        item->setLinkText(url.linkText());
        item->keepAddress(url);
        if (!all_.exists(key))
            all_.add(key, Variant(item));
        if (ForSaveToDB && !unsaved_.exists(key))
            unsaved_.add(key, Variant(item));
    }
    GM_CATCH("UriList.Add(url,SourceUrl,ForSaveToDB)", objectArg(url), SourceUrl, ForSaveToDB)
}

QString UriList::ToString(bool IncludeSrcUri, const Variant& isEmail) const
{
    GM_TRY {
        const bool email = !isEmail.isNull() && isEmail.toBool();
        QString text;
        for (const Variant& stored : all_.items()) {
            const auto item = itemOf(stored);
            if (email) {
                if (const Uri* kept = item->parsedUri()) {
                    text += kept->OpaquePart();
                } else {
                    Uri address;
                    address.Parse(item->url());
                    text += address.OpaquePart();
                }
            } else {
                text += item->url();
            }
            if (IncludeSrcUri) {
                // Parsed without a base, so SrcUrl needs its own scheme. A raise here abandons the
                // whole text, including lines already built.
                Uri source;
                source.Parse(item->SrcUrl());
                text += QStringLiteral(", ") + source.ToString()->ToString();
            }
            text += QStringLiteral("\r\n");
        }
        return text;
    }
    GM_CATCH("UriList.ToString(IncludeSrcUri,isEmail)", IncludeSrcUri, isEmail)
}

qint32 UriList::Count() const
{
    return qint32(all_.count());
}

QStringList UriList::Keys() const
{
    GM_TRY {
        QStringList keys;
        for (const Variant& key : all_.keys())
            keys.append(key.toString());
        return keys;
    }
    GM_CATCH("UriList.Keys")
}

std::vector<std::shared_ptr<UriListItem>> UriList::Items() const
{
    GM_TRY {
        std::vector<std::shared_ptr<UriListItem>> items;
        for (const Variant& stored : all_.items())
            items.push_back(itemOf(stored));
        return items;
    }
    GM_CATCH("UriList.Items")
}

std::shared_ptr<UriListItem> UriList::Item(const QString& key) const
{
    GM_TRY {
        if (!all_.exists(key))
            raiseRuntime(5);
        return itemOf(all_.value(key));
    }
    GM_CATCH("UriList.Item(key)", key)
}

std::shared_ptr<UriListItem> UriList::ItemByIndex(qint32 index) const
{
    // With three links, 0 to 2 pass and 3 raises.
    GM_TRY {
        if (index < 0 || index >= all_.count())
            raiseRuntime(9);
        return itemOf(all_.itemAt(index));
    }
    GM_CATCH("UriList.ItemByIndex(index)", index)
}

std::shared_ptr<UriList> UriList::DivideByRuleset(const UriRuleset& Ruleset, bool ReturnMatches) const
{
    GM_TRY {
        auto result = std::make_shared<UriList>();
        for (const Variant& stored : all_.items()) {
            const auto item = itemOf(stored);
            const auto address = addressOf(*item);
            // cloneUri leaves the link text out; restoring it lets the ruleset read it and Add
            // carry it into the new entry.
            address->setLinkText(item->linkText());
            // With ReturnMatches false the links that do not match are kept, so two calls split
            // the list in two.
            if (Ruleset.IsMatch(*address) == ReturnMatches)
                result->Add(*address, item->SrcUrl(), true);
        }
        return result;
    }
    GM_CATCH("UriList.DivideByRuleset(Ruleset,ReturnMatches)", objectArg(Ruleset), ReturnMatches)
}

// The test before Add does more than avoid duplicates: without it, Add would queue a link again
// that this list already holds and has stored.
void UriList::MergeTo(const UriList& MergeFrom)
{
    GM_TRY {
        // A snapshot: MergeFrom may be this list.
        const VariantArray entries = MergeFrom.all_.items();
        for (const Variant& stored : entries) {
            const auto item = itemOf(stored);
            const auto address = addressOf(*item);
            if (!all_.exists(address->HashCode()))
                Add(*address, item->SrcUrl(), true);
        }
    }
    GM_CATCH("UriList.MergeTo(MergeFrom)", objectArg(MergeFrom))
}

void UriList::SaveToDB(const std::shared_ptr<Task>& TaskInstance)
{
    // The source receives the whole list, so the unsaved set is emptied only after it has
    // returned.
    GM_TRY {
        const auto source = IUriListDocSource::create();
        source->setTask(TaskInstance);
        source->BuildDocTableFromURIListObject(*this);
        unsaved_.removeAll();
    }
    GM_CATCH("UriList.SaveToDB(TaskInstance)", Variant::nothing())
}

void UriList::WriteToFile(const QString& Filepath, bool IncludeSrcUri, const Variant& isEmail)
{
    // "/out/links.txt" has its last slash at 4, giving "/out" and "links.txt". For "/links.txt"
    // the slash is at 0 and left(0) would yield "", the default root, hence the separate case.
    // Without a slash the index is -1 and mid(0) takes the whole text as the name.
    GM_TRY {
        const qsizetype slash = Filepath.lastIndexOf(u'/');
        QString folder;
        if (slash == 0)
            folder = QStringLiteral("/");
        else if (slash > 0)
            folder = Filepath.left(slash);
        const QString name = Filepath.mid(slash + 1);

        const auto saver = IUriListFileSaver::create();
        saver->setRootFolder(folder);
        saver->setFileName(name);
        const QString text = ToString(IncludeSrcUri, isEmail);
        saver->SaveText(text, true, false);
    }
    GM_CATCH("UriList.WriteToFile(Filepath,IncludeSrcUri,isEmail)", Filepath, IncludeSrcUri, isEmail)
}

// Entries put in here bypass Add: nothing is queued, and the key must be the address's HashCode
// for Exists and MergeTo to find it.
Dictionary& UriList::RawDictionary()
{
    return all_;
}

Dictionary& UriList::RawUnsavedDictionary()
{
    return unsaved_;
}
