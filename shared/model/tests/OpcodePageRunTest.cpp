// A run over a real page: SQLite's opcode documentation as Debian's
// sqlite3-doc installs it (fixtures/sqlite-opcode.html, unchanged). Its table
// has 186 rows, each begun by <tr><td valign="top" align="center">: the
// opcode's name after an anchor (<a name="X"></a>X<td>) and a description of
// one paragraph or more. A description's first paragraph ends where the next
// begins ("<p"); 67 descriptions have one paragraph only, so in those rows
// that end tag is not there.
//
// The datapages are stored as the editor stores them: the row start and the
// tags were made on the normalised page text. The expected rows are read
// from that text here with plain searches, independently of the engine.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/data/Connection.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "shared/text/Transformations.h"

using namespace model_test;

namespace {

const QString kRowStart = QStringLiteral("<tr><td valign=\"top\" align=\"center\">");

QString opcodePage()
{
    QFile f(QStringLiteral(GM_MODEL_FIXTURES "/sqlite-opcode.html"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return Transformations().NormalizeText(QString::fromUtf8(f.readAll()));
}

// One row of the page as a reader finds it: the text between the markers,
// and whether the description's first paragraph has an end there.
struct PageRow {
    QString name;
    QString description;  // "" when its end tag is not in the row
    bool described = false;
};

std::vector<PageRow> readRows(const QString& text)
{
    std::vector<PageRow> rows;
    qsizetype at = text.indexOf(kRowStart);
    while (at >= 0) {
        const qsizetype next = text.indexOf(kRowStart, at + 1);
        const QString row = text.mid(at, next < 0 ? -1 : next - at);
        PageRow r;
        const qsizetype anchorEnd = row.indexOf(QStringLiteral("</a>"));
        const qsizetype cell = row.indexOf(QStringLiteral("<td>"));
        r.name = row.mid(anchorEnd + 4, cell - anchorEnd - 4);
        const qsizetype para = row.indexOf(QStringLiteral("<p"), cell + 4);
        if (para >= 0) {
            r.described = true;
            r.description = row.mid(cell + 4, para - cell - 4);
        }
        rows.push_back(r);
        at = next;
    }
    return rows;
}

class OpcodePageRun : public ModelDbTest {
protected:
    void SetUp() override
    {
        text = opcodePage();
        ASSERT_FALSE(text.isEmpty()) << "no fixture page";
        expected = readRows(text);
        ASSERT_EQ(expected.size(), 186u);
        cnStr = QStringLiteral("Provider=SQLite;Data Source=") + db.dataRoot() + QStringLiteral("/opcodes.sqlite");
        auto page = savedPage(QStringLiteral("Opcodes"));
        pageId = page->Id();
        dataset = savedEntity(page, QStringLiteral("Opcodes"), kRowStart);
        dataset->setDBConnStr(cnStr);
        dataset->setSelectedMetaFields(std::make_shared<MetaFields>());
        dataset->Save();
    }

    // Runs the stored datapage over the page; the statuses it said are kept.
    std::shared_ptr<DataPage> run()
    {
        auto loaded = DataPage::create();
        loaded->Load(pageId);
        loaded->CreateDB(false);
        QObject::connect(loaded.get(), &DataPage::OnStatusChange,
                         [this](const QString& s, bool&) { statuses << s; });
        QString src = text;
        loaded->Extract(src, false);
        return loaded;
    }

    // The stored rows, each as its columns joined by "|".
    QStringList stored(const QString& columns)
    {
        db::Connection conn(cnStr);
        db::Recordset r = conn.execute(QStringLiteral("SELECT %1 FROM Opcodes").arg(columns));
        QStringList rows;
        const int n = int(columns.count(u',')) + 1;
        for (r.moveFirst(); !r.eof(); r.moveNext()) {
            QStringList cells;
            for (int i = 0; i < n; ++i)
                cells << r.value(qint32(i)).toString();
            rows << cells.join(u'|');
        }
        return rows;
    }

    QString text;
    std::vector<PageRow> expected;
    QString cnStr;
    QString pageId;
    std::shared_ptr<Entity> dataset;
    QStringList statuses;
};

// The datapage the editor stored before a field without a start tag was
// kept: the description alone (<td> .. <p). Every described row is found,
// in page order, and no row is written for the others.
TEST_F(OpcodePageRun, ADescriptionAloneStoresEveryDescribedRowAndNoEmptyOne)
{
    savedField(dataset, QStringLiteral("_DESCRIPTION"), 1, QStringLiteral("<td>"), QStringLiteral("<p"));
    auto page = run();

    QStringList described;
    QStringList missing;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].described)
            described << expected[i].description;
        else if (missing.size() < 10)
            missing << QString::number(i + 1);
    }
    ASSERT_EQ(described.size(), 119);
    EXPECT_EQ(stored(QStringLiteral("_DESCRIPTION")), described);
    EXPECT_EQ(page->RunErrorCount(), 0);
    const QString findings = page->RunFindings();
    EXPECT_TRUE(findings.contains(QStringLiteral("Column _DESCRIPTION of Opcodes is empty in 67 rows: its end tag <p "
                                                 "was not found (rows ") +
                                  missing.join(QStringLiteral(", ")) + QStringLiteral(" and 57 more).")))
        << findings.toStdString();
    EXPECT_TRUE(findings.contains(
        QStringLiteral("67 rows of Opcodes were not written: none of their fields was found.")))
        << findings.toStdString();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(), QStringLiteral("Extraction complete. ") + findings);
}

// A name whose start tag the inference left empty: its column is made and
// stays empty, the run says which column and why, and the rows are those
// the description finds.
TEST_F(OpcodePageRun, AnUntaggedNameKeepsItsEmptyColumnAndIsSaid)
{
    savedField(dataset, QStringLiteral("Abortable"), 1, QString(), QStringLiteral("<td"));
    savedField(dataset, QStringLiteral("_DESCRIPTION"), 2, QStringLiteral("<td>"), QStringLiteral("<p"));
    auto page = run();

    const QStringList rows = stored(QStringLiteral("Abortable, _DESCRIPTION"));
    ASSERT_EQ(rows.size(), 119);
    for (const QString& row : rows)
        ASSERT_TRUE(row.startsWith(u'|')) << row.toStdString();
    EXPECT_TRUE(page->RunFindings().startsWith(
        QStringLiteral("Column Abortable of Opcodes is empty: no start tag was found; set one on Tags (Manual). ")))
        << page->RunFindings().toStdString();
    EXPECT_EQ(page->RunFindings().count(QStringLiteral("no start tag")), 1);
}

// With a start tag set by hand the name is found in every row: 186 rows,
// each named; the one-paragraph descriptions are stored empty and said.
TEST_F(OpcodePageRun, AManualStartTagOnTheNameStoresEveryRow)
{
    savedField(dataset, QStringLiteral("Abortable"), 1, QStringLiteral("</a>"), QStringLiteral("<td>"));
    savedField(dataset, QStringLiteral("_DESCRIPTION"), 2, QStringLiteral("<td>"), QStringLiteral("<p"));
    auto page = run();

    QStringList expectedRows;
    for (const PageRow& r : expected)
        expectedRows << r.name + u'|' + r.description;
    EXPECT_EQ(stored(QStringLiteral("Abortable, _DESCRIPTION")), expectedRows);
    EXPECT_TRUE(page->RunFindings().startsWith(
        QStringLiteral("Column _DESCRIPTION of Opcodes is empty in 67 rows: its end tag <p was not found (rows ")))
        << page->RunFindings().toStdString();
    EXPECT_FALSE(page->RunFindings().contains(QStringLiteral("not written")));
}

}  // namespace
