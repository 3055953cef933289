#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

#include "UriTestSupport.h"
#include "shared/uri/IUriListDocSource.h"
#include "shared/uri/IUriListFileSaver.h"
#include "shared/uri/UriList.h"
#include "shared/uri/UriRuleset.h"

namespace {

// Records what a document source would queue: each unsaved entry's address.
class FakeDocSource : public IUriListDocSource {
public:
    void setTask(std::shared_ptr<Task> task) override { taskSeen = std::move(task); }
    void BuildDocTableFromURIListObject(UriList& list) override
    {
        for (const Variant& stored : list.RawUnsavedDictionary().items())
            queued.append(std::dynamic_pointer_cast<UriListItem>(stored.toObject())->externalUrl());
        if (fail)
            throw Failure(qint32(0x80040001u), QStringLiteral("DocSource"), QStringLiteral("disk full"));
    }

    bool fail = false;
    std::shared_ptr<Task> taskSeen;
    QStringList queued;
};

class FakeFileSaver : public IUriListFileSaver {
public:
    void setRootFolder(const QString& folder) override { root = folder; }
    void setFileName(const QString& name) override { fileName = name; }
    QString SaveText(const QString& text, bool Overwrite, bool Append) override
    {
        saved = text;
        overwrite = Overwrite;
        append = Append;
        return root + QStringLiteral("/") + fileName;
    }

    QString root = QStringLiteral("unset");
    QString fileName, saved;
    bool overwrite = false;
    bool append = true;
};

class UriListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IUriListDocSource::setFactory([this] { return docSource; });
        IUriListFileSaver::setFactory([this] { return fileSaver; });
    }
    void TearDown() override
    {
        IUriListDocSource::setFactory({});
        IUriListFileSaver::setFactory({});
    }

    static void add(UriList& list, const QString& text, const QString& source = QString(),
                    const QString& linkText = QString(), bool forSave = true)
    {
        const auto u = parsed(text);
        u->setLinkText(linkText);
        list.Add(*u, source, forSave);
    }

    static std::shared_ptr<UriRuleset> ruleset(const QString& part, const QString& op, const QString& value)
    {
        auto set = std::make_shared<UriRuleset>();
        const auto rule = set->Add();
        rule->setPart(part);
        rule->setOperator(op);
        rule->setValue(value);
        return set;
    }

    std::shared_ptr<FakeDocSource> docSource = std::make_shared<FakeDocSource>();
    std::shared_ptr<FakeFileSaver> fileSaver = std::make_shared<FakeFileSaver>();
};

}  // namespace

TEST_F(UriListTest, AddKeepsTheFirstEntryOfAnIdentity)
{
    UriList list;
    add(list, QStringLiteral("http://Host/x"), QStringLiteral("http://s/1"), QStringLiteral("first"));
    add(list, QStringLiteral("HTTP://host:80/x"), QStringLiteral("http://s/2"), QStringLiteral("second"));
    add(list, QStringLiteral("http://host/x#frag"));
    ASSERT_EQ(list.Count(), 1);
    const auto item = list.ItemByIndex(0);
    EXPECT_EQ(item->url(), QStringLiteral("http://Host/x"));
    EXPECT_EQ(item->SrcUrl(), QStringLiteral("http://s/1"));
    EXPECT_EQ(item->linkText(), QStringLiteral("first"));
    EXPECT_EQ(list.Keys(), QStringList{QStringLiteral("http://host:80/x")});
    EXPECT_TRUE(list.Exists(*parsed(QStringLiteral("http://HOST/x"))));
    EXPECT_FALSE(list.Exists(*parsed(QStringLiteral("http://host/X?q"))));
}

TEST_F(UriListTest, UnsavedSetFollowsForSaveToDBAndSaveToDB)
{
    UriList list;
    add(list, QStringLiteral("http://h/a"), QStringLiteral("http://s/1"), QString(), false);
    EXPECT_EQ(list.RawUnsavedDictionary().count(), 0);
    add(list, QStringLiteral("http://h/a"), QStringLiteral("http://s/2"), QString(), true);
    EXPECT_EQ(list.RawUnsavedDictionary().count(), 1);

    const auto owner = std::make_shared<int>(0);
    const std::shared_ptr<Task> task(owner, reinterpret_cast<Task*>(owner.get()));
    list.SaveToDB(task);
    EXPECT_EQ(docSource->taskSeen, task);
    EXPECT_EQ(docSource->queued, QStringList{QStringLiteral("http://h/a")});
    EXPECT_EQ(list.RawUnsavedDictionary().count(), 0);
    EXPECT_EQ(list.Count(), 1);

    // A stored link is queued again, with this call's entry.
    add(list, QStringLiteral("http://h/a"), QStringLiteral("http://s/3"));
    ASSERT_EQ(list.RawUnsavedDictionary().count(), 1);
    const auto queued = std::dynamic_pointer_cast<UriListItem>(
        list.RawUnsavedDictionary().items().front().toObject());
    EXPECT_EQ(queued->SrcUrl(), QStringLiteral("http://s/3"));
    EXPECT_EQ(list.ItemByIndex(0)->SrcUrl(), QStringLiteral("http://s/1"));
}

TEST_F(UriListTest, FailingDocSourceLeavesTheUnsavedSet)
{
    UriList list;
    add(list, QStringLiteral("http://h/a"));
    add(list, QStringLiteral("http://h/b"));
    docSource->fail = true;
    const auto failure = failureOf([&] { list.SaveToDB(nullptr); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), qint32(0x80040001u));
    EXPECT_TRUE(failure->description().contains(QStringLiteral("UriList.SaveToDB(TaskInstance")));
    EXPECT_EQ(list.RawUnsavedDictionary().count(), 2);
}

TEST_F(UriListTest, WithoutRegisteredServicesSaveAndWriteRaise91)
{
    IUriListDocSource::setFactory({});
    IUriListFileSaver::setFactory({});
    UriList list;
    add(list, QStringLiteral("http://h/a"));
    EXPECT_EQ(failureOf([&] { list.SaveToDB(nullptr); })->number(), 91);
    EXPECT_EQ(failureOf([&] { list.WriteToFile(QStringLiteral("x.txt"), false, false); })->number(), 91);
    EXPECT_EQ(list.RawUnsavedDictionary().count(), 1);
}

TEST_F(UriListTest, ToStringWritesOneLinePerLink)
{
    UriList list;
    EXPECT_EQ(list.ToString(false), QString());
    add(list, QStringLiteral("http://h/a b"), QStringLiteral("http://s/p%20q"));
    add(list, QStringLiteral("mailto:Joe@Home.com"), QStringLiteral("http://s/"));
    EXPECT_EQ(list.ToString(false, false), QStringLiteral("http://h/a b\r\nmailto:Joe@Home.com\r\n"));
    EXPECT_EQ(list.ToString(false, Variant::null()), list.ToString(false, false));
    EXPECT_EQ(list.ToString(false), QStringLiteral("\r\nJoe@Home.com\r\n"));
    EXPECT_EQ(list.ToString(true, false),
              QStringLiteral("http://h/a b, http://s/p q\r\nmailto:Joe@Home.com, http://s/\r\n"));

    add(list, QStringLiteral("http://h/c"));
    const auto failure = failureOf([&] { list.ToString(true, false); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), Uri::kNoScheme);
    EXPECT_TRUE(failure->description().contains(QStringLiteral("UriList.ToString(IncludeSrcUri")));
}

TEST_F(UriListTest, DivideByRulesetSplitsTheList)
{
    UriList list;
    add(list, QStringLiteral("http://a.com/x.htm"), QStringLiteral("http://s/"), QStringLiteral("one"));
    add(list, QStringLiteral("http://b.org/y.php"));
    add(list, QStringLiteral("http://a.com/z.php"), QString(), QString(), false);

    const auto byHost = ruleset(QStringLiteral("[HOST]"), QStringLiteral("[CONTAINS]"), QStringLiteral("a.com"));
    const auto matches = list.DivideByRuleset(*byHost);
    const auto others = list.DivideByRuleset(*byHost, false);
    EXPECT_EQ(matches->Count() + others->Count(), list.Count());
    EXPECT_EQ(matches->Keys(), (QStringList{"http://a.com:80/x.htm", "http://a.com:80/z.php"}));
    EXPECT_EQ(matches->RawUnsavedDictionary().count(), 2);
    EXPECT_EQ(matches->ItemByIndex(0)->SrcUrl(), QStringLiteral("http://s/"));
    EXPECT_EQ(matches->ItemByIndex(0)->linkText(), QStringLiteral("one"));
    EXPECT_EQ(list.RawUnsavedDictionary().count(), 2);

    // The link text takes part in the rules.
    const auto byText = ruleset(QStringLiteral("[TEXT]"), QStringLiteral("[EQUALS]"), QStringLiteral("ONE"));
    EXPECT_EQ(list.DivideByRuleset(*byText)->Count(), 1);

    const auto invalid = ruleset(QStringLiteral("[host]"), QStringLiteral("[CONTAINS]"), QString());
    invalid->setIsAnd(true);
    EXPECT_EQ(list.DivideByRuleset(*invalid)->Count(), 0);
    EXPECT_EQ(list.DivideByRuleset(*invalid, false)->Count(), 3);
    EXPECT_EQ(list.DivideByRuleset(UriRuleset())->Count(), 0);
}

TEST_F(UriListTest, MergeToAddsMissingLinksWithoutLinkText)
{
    UriList target;
    add(target, QStringLiteral("http://h/a"), QStringLiteral("http://s/t"), QStringLiteral("kept"));
    UriList source;
    add(source, QStringLiteral("http://H/a"), QStringLiteral("http://s/other"));
    add(source, QStringLiteral("http://h/b"), QStringLiteral("http://s/b"), QStringLiteral("dropped"), false);

    target.MergeTo(source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.ItemByIndex(0)->SrcUrl(), QStringLiteral("http://s/t"));
    EXPECT_EQ(target.ItemByIndex(0)->linkText(), QStringLiteral("kept"));
    EXPECT_EQ(target.ItemByIndex(1)->SrcUrl(), QStringLiteral("http://s/b"));
    EXPECT_EQ(target.ItemByIndex(1)->linkText(), QString());
    EXPECT_TRUE(target.RawUnsavedDictionary().exists(QStringLiteral("http://h:80/b")));
    EXPECT_EQ(source.Count(), 2);

    const QString before = target.ToString(true, false);
    target.MergeTo(target);
    EXPECT_EQ(target.Count(), 2);
    EXPECT_EQ(target.ToString(true, false), before);
}

TEST_F(UriListTest, LookupsRaiseWithoutChangingTheList)
{
    UriList list;
    add(list, QStringLiteral("http://h/a"));
    add(list, QStringLiteral("http://h/b"));
    EXPECT_EQ(list.Item(QStringLiteral("http://h:80/b"))->url(), QStringLiteral("http://h/b"));
    EXPECT_EQ(list.ItemByIndex(1)->url(), QStringLiteral("http://h/b"));
    EXPECT_EQ(failureOf([&] { list.ItemByIndex(2); })->number(), 9);
    EXPECT_EQ(failureOf([&] { list.ItemByIndex(-1); })->number(), 9);
    EXPECT_EQ(failureOf([&] { list.Item(QStringLiteral("http://h:80/c")); })->number(), 5);
    EXPECT_EQ(failureOf([&] { list.Item(QStringLiteral("HTTP://h:80/b")); })->number(), 5);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items().size(), 2u);
}

TEST_F(UriListTest, RawDictionariesAreTheListsOwn)
{
    UriList list;
    add(list, QStringLiteral("http://h/a"));
    add(list, QStringLiteral("http://h/b"));
    add(list, QStringLiteral("http://h/c"));
    list.RawDictionary().remove(QStringLiteral("http://h:80/a"));
    list.RawUnsavedDictionary().removeAll();
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemByIndex(0)->url(), QStringLiteral("http://h/b"));
    add(list, QStringLiteral("http://h/d"));
    EXPECT_EQ(list.ItemByIndex(2)->url(), QStringLiteral("http://h/d"));
    EXPECT_EQ(list.RawUnsavedDictionary().count(), 1);
}

TEST_F(UriListTest, WriteToFileSplitsThePathAndOverwrites)
{
    UriList list;
    add(list, QStringLiteral("mailto:a@b.com"));
    add(list, QStringLiteral("http://h/x"));
    list.WriteToFile(QStringLiteral("out/mails.txt"), false, true);
    EXPECT_EQ(fileSaver->root, QStringLiteral("out"));
    EXPECT_EQ(fileSaver->fileName, QStringLiteral("mails.txt"));
    EXPECT_TRUE(fileSaver->overwrite);
    EXPECT_FALSE(fileSaver->append);
    EXPECT_EQ(fileSaver->saved, QStringLiteral("a@b.com\r\n\r\n"));

    list.WriteToFile(QStringLiteral("mails.txt"), false, false);
    EXPECT_EQ(fileSaver->root, QString());
    EXPECT_EQ(fileSaver->fileName, QStringLiteral("mails.txt"));
    list.WriteToFile(QStringLiteral("/tmp/a/m.txt"), false, false);
    EXPECT_EQ(fileSaver->root, QStringLiteral("/tmp/a"));
}

// Entries keep the address that was added, so filtering, merging and
// queueing never re-read the unescaped text.
TEST_F(UriListTest, EscapedAddressesSurviveDivideMergeAndSave)
{
    const QStringList addresses = {
        QStringLiteral("http://h/x?a=%23b"), QStringLiteral("http://h/x?a=%23c"),
        QStringLiteral("http://h/q?x=a%26b%3Dc"), QStringLiteral("http://h/s?q=c%2B%2B"),
        QStringLiteral("http://h/a+b")};
    UriList list;
    for (const QString& address : addresses)
        add(list, address, QStringLiteral("http://s/"));

    const auto all = ruleset(QStringLiteral("[SCHEME]"), QStringLiteral("[EQUALS]"), QStringLiteral("http"));
    const auto divided = list.DivideByRuleset(*all);
    UriList merged;
    merged.MergeTo(*divided);
    merged.SaveToDB(nullptr);

    EXPECT_EQ(docSource->queued, addresses);
    EXPECT_EQ(merged.Count(), 5);
    EXPECT_EQ(merged.Keys(), list.Keys());
    EXPECT_EQ(merged.ToString(false, false),
              QStringLiteral("http://h/x?a=#b\r\nhttp://h/x?a=#c\r\nhttp://h/q?x=a&b=c\r\n"
                             "http://h/s?q=c++\r\nhttp://h/a b\r\n"));
}

TEST_F(UriListTest, EntriesWithoutAKeptAddressUseTheirText)
{
    UriListItem item;
    item.setUrl(QStringLiteral("http://h/a b"));
    EXPECT_EQ(item.externalUrl(), QStringLiteral("http://h/a b"));

    UriList list;
    add(list, QStringLiteral("http://h/x?a=%23b"));
    const auto entry = list.ItemByIndex(0);
    EXPECT_EQ(entry->externalUrl(), QStringLiteral("http://h/x?a=%23b"));
    entry->setUrl(entry->url());  // drops the kept address
    EXPECT_EQ(entry->externalUrl(), QStringLiteral("http://h/x?a=#b"));
    UriList merged;
    merged.MergeTo(list);
    EXPECT_EQ(merged.Keys(), QStringList{QStringLiteral("http://h:80/x?a=")});
}
