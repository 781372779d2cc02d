/*
 * Checks how catalog JSON becomes a tree of groups and checkable datasource leaves, and how the
 * details page, durations and cadence lines are worded. Tree tests pass a JSON object to
 * CatalogTree::populate() and read the items back through their data roles, so populate() has to
 * run before a leaf is found, checked or timed. The same JSON also goes through catalogLeaves(), a
 * walk without a widget whose order must agree with the tree. The text tests compare literal
 * strings, so a changed word in the HTML or a tool tip fails them.
 */
#include "catalog/CatalogWalk.h"
#include "catalog/DatasourceDetails.h"
#include "catalog/DatasourceInfo.h"
#include "support/TestEnvironment.h"
#include "ui/CatalogTree.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {

// Malformed JSON gives an empty object instead of an error, so a typo in a test's literal shows up
// later as a tree without items.
QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonObject realCatalog()
{
    QFile file(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Every leaf gets the same availability range. The tool tip expected in timingOnTreeAndReset()
// repeats these two texts, so both places have to change together.
QJsonObject leafObject(int sourceId, const QString &nickname)
{
    QJsonObject leaf;
    leaf.insert(QStringLiteral("sourceId"), sourceId);
    leaf.insert(QStringLiteral("nickname"), nickname);
    leaf.insert(QStringLiteral("start"), QStringLiteral("2010-06-02 00:05:36"));
    leaf.insert(QStringLiteral("end"), QStringLiteral("2026-01-01 00:00:00"));
    return leaf;
}

// AIA 94, AIA 131, AIA 171, AIA 1600 under SDO/AIA; HMI Int under SDO/HMI.
QJsonObject aiaCatalog()
{
    QJsonObject aia;
    aia.insert(QStringLiteral("94"), leafObject(8, QStringLiteral("AIA 94")));
    aia.insert(QStringLiteral("131"), leafObject(9, QStringLiteral("AIA 131")));
    aia.insert(QStringLiteral("171"), leafObject(10, QStringLiteral("AIA 171")));
    aia.insert(QStringLiteral("1600"), leafObject(15, QStringLiteral("AIA 1600")));
    QJsonObject hmi;
    hmi.insert(QStringLiteral("continuum"), leafObject(18, QStringLiteral("HMI Int")));
    QJsonObject sdo;
    sdo.insert(QStringLiteral("AIA"), aia);
    sdo.insert(QStringLiteral("HMI"), hmi);
    QJsonObject root;
    root.insert(QStringLiteral("SDO"), sdo);
    return root;
}

QList<int> treeLeafIds(const QTreeWidget &tree)
{
    QList<int> ids;
    const QList<QTreeWidgetItem *> items = CatalogTree::allItems(&tree);
    for (QTreeWidgetItem *item : items) {
        if (CatalogTree::isLeaf(item))
            ids.append(item->data(0, SourceIdRole).toInt());
    }
    return ids;
}

// Returns the first match in allItems() order, or null when no item has the nickname.
// aiaShortcutReplacesSelection() uses the result directly, so its nicknames have to exist in
// aiaCatalog().
QTreeWidgetItem *itemByNickname(const QTreeWidget &tree, const QString &nickname)
{
    const QList<QTreeWidgetItem *> items = CatalogTree::allItems(&tree);
    for (QTreeWidgetItem *item : items) {
        if (item->data(0, NicknameRole).toString() == nickname)
            return item;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data instead
// fills the table for the slot named without that suffix, which then runs once per row; its QFETCH
// names and types have to match the columns.
class TestCatalogTree : public QObject {
    Q_OBJECT

private slots:
    void nestedKeysGiveGroupsAndOneLeaf();
    void leafWithChildrenAndNonObjectMembers();
    void nicknameFallbacks();
    void sourceIdThatIsNotIntegral();
    void walkMatchesTreeOrder();
    void restoreSelectionChecksAndMakesCurrent();
    void duplicateSourceIds();
    void aiaShortcutReplacesSelection();
    void clearUnchecksEveryLeaf();
    void checkedLeavesSkipNegativeIds();
    void emptyCatalogGivesEmptyTree();
    void formatDuration_data();
    void formatDuration();
    void helpPage();
    void detailsPageUnanalyzed();
    void detailsPageWithoutLabels();
    void detailsPageProbe_data();
    void detailsPageProbe();
    void detailsPageOtherTimings_data();
    void detailsPageOtherTimings();
    void toolTipLines_data();
    void toolTipLines();
    void timingOnTreeAndReset();
    void numbersSortByValue_data();
    void numbersSortByValue();
    void aiaLeavesInWavelengthOrder();
};

// Of the four nested keys SDO, AIA, AIA and 171, the first three become groups and the object with
// a sourceId becomes the leaf. The repeated AIA must stay two separate items.
void TestCatalogTree::nestedKeysGiveGroupsAndOneLeaf()
{
    const QJsonObject catalog = parseObject(R"({"SDO":{"AIA":{"AIA":{"171":{"sourceId":10,"nickname":"AIA 171",
        "start":"2010-06-02 00:05:36","end":"2026-01-01 00:00:00"}}}}})");
    QTreeWidget tree;
    // Attached before populate(), so that it watches the rows being inserted and not just the
    // finished model.
    QAbstractItemModelTester tester(tree.model());
    CatalogTree::populate(&tree, catalog);

    QCOMPARE(tree.topLevelItemCount(), 1);
    QTreeWidgetItem *sdo = tree.topLevelItem(0);
    QCOMPARE(sdo->text(0), QStringLiteral("SDO"));
    // A group can be neither selected nor checked. An invalid check state, unlike Qt::Unchecked,
    // means that no check box is drawn.
    QVERIFY(!(sdo->flags() & Qt::ItemIsSelectable));
    QVERIFY(!sdo->data(0, Qt::CheckStateRole).isValid());
    QVERIFY(!CatalogTree::isLeaf(sdo));
    QTreeWidgetItem *aia = sdo->child(0);
    QTreeWidgetItem *aia2 = aia->child(0);
    QCOMPARE(aia->text(0), QStringLiteral("AIA"));
    QCOMPARE(aia2->text(0), QStringLiteral("AIA"));
    QVERIFY(sdo->isExpanded());
    QVERIFY(aia->isExpanded());
    QVERIFY(!aia2->isExpanded());

    QTreeWidgetItem *leaf = aia2->child(0);
    QCOMPARE(leaf->text(0), QStringLiteral("AIA 171   [sourceId 10]"));
    QVERIFY(leaf->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(leaf->checkState(0), Qt::Unchecked);
    QCOMPARE(leaf->data(0, SourceIdRole).toInt(), 10);
    QCOMPARE(leaf->data(0, NicknameRole).toString(), QStringLiteral("AIA 171"));
    QCOMPARE(leaf->data(0, CatalogPathRole).toString(), QStringLiteral("SDO/AIA/AIA/171"));
    // Compared as parsed objects, so spacing in the stored bytes does not matter.
    QCOMPARE(QJsonDocument::fromJson(leaf->data(0, LeafJsonRole).toByteArray()).object(),
        catalog.value("SDO").toObject().value("AIA").toObject().value("AIA").toObject().value("171").toObject());
    QCOMPARE(leaf->toolTip(0),
        QStringLiteral("SDO/AIA/AIA/171\nAvailable: 2010-06-02 00:05:36 -> 2026-01-01 "
                       "00:00:00\nCadence: analyzed automatically for the selected UTC "
                       "interval at acquisition start."));
    QCOMPARE(leaf->childCount(), 0);
}

// An object with a sourceId ends the descent: L is a leaf, and the inner object with id 4 appears
// neither as its child nor in the id list. Members that are not objects (note, list, flag) give no
// item, which leaves X as the one top-level item with one child.
void TestCatalogTree::leafWithChildrenAndNonObjectMembers()
{
    const QJsonObject catalog = parseObject(R"({"note":"text","list":[1,2],"X":{"flag":true,
        "L":{"sourceId":3,"nickname":"L3","inner":{"sourceId":4,"nickname":"hidden"}}}})");
    QTreeWidget tree;
    CatalogTree::populate(&tree, catalog);
    QCOMPARE(tree.topLevelItemCount(), 1);
    QTreeWidgetItem *x = tree.topLevelItem(0);
    QCOMPARE(x->text(0), QStringLiteral("X"));
    QCOMPARE(x->childCount(), 1);
    QCOMPARE(x->child(0)->childCount(), 0);
    QCOMPARE(treeLeafIds(tree), QList<int> { 3 });

    const QList<DatasourceInfo> leaves = catalogLeaves(catalog);
    QCOMPARE(leaves.size(), 1);
    QCOMPARE(leaves.first().sourceId, 3);
    QCOMPARE(leaves.first().path, QStringLiteral("X/L"));
}

// The member key takes the place of a nickname that is missing, not a string or empty. Source 6
// has the number 7 as its nickname and is therefore called numberNick.
void TestCatalogTree::nicknameFallbacks()
{
    const QJsonObject catalog = parseObject(R"({"G":{"noNick":{"sourceId":5},"numberNick":{"sourceId":6,"nickname":7},
        "emptyNick":{"sourceId":7,"nickname":""}}})");
    QTreeWidget tree;
    CatalogTree::populate(&tree, catalog);
    QTreeWidgetItem *missing = CatalogTree::findSourceItem(&tree, 5);
    QCOMPARE(missing->text(0), QStringLiteral("noNick   [sourceId 5]"));
    QCOMPARE(missing->data(0, NicknameRole).toString(), QStringLiteral("noNick"));
    QCOMPARE(CatalogTree::findSourceItem(&tree, 6)->data(0, NicknameRole).toString(), QStringLiteral("numberNick"));
    QTreeWidgetItem *empty = CatalogTree::findSourceItem(&tree, 7);
    QCOMPARE(empty->text(0), QStringLiteral("emptyNick   [sourceId 7]"));
    // Section 1 is the second line of the tool tip. This leaf has no start or end, so nothing
    // stands on either side of the arrow.
    QCOMPARE(empty->toolTip(0).section('\n', 1, 1), QStringLiteral("Available:  -> "));
}

// Having a sourceId member makes an object a leaf, whatever the value. The text "12" and the
// number 2.5 both read as 0, and their leaves stay in the tree; "12" is not converted to 12.
void TestCatalogTree::sourceIdThatIsNotIntegral()
{
    const QJsonObject catalog = parseObject(R"({"G":{"a":{"sourceId":"12","nickname":"A"},
        "b":{"sourceId":2.5,"nickname":"B"}}})");
    QTreeWidget tree;
    CatalogTree::populate(&tree, catalog);
    QCOMPARE(treeLeafIds(tree), (QList<int> { 0, 0 }));
}

// Path, nickname and id are joined into one text per leaf, so the comparison covers order and
// content together and a failure shows which leaf is out of place.
void TestCatalogTree::walkMatchesTreeOrder()
{
    const QJsonObject catalog = realCatalog();
    // realCatalog() gives an empty object when the file cannot be read. Without this check and the
    // minimum size below, two empty lists would compare equal and the test would pass.
    QVERIFY(!catalog.isEmpty());
    QTreeWidget tree;
    CatalogTree::populate(&tree, catalog);

    QStringList treePaths;
    const QList<QTreeWidgetItem *> items = CatalogTree::allItems(&tree);
    for (QTreeWidgetItem *item : items) {
        if (CatalogTree::isLeaf(item))
            treePaths << item->data(0, CatalogPathRole).toString() + QLatin1Char('|')
                    + item->data(0, NicknameRole).toString() + QLatin1Char('|')
                    + item->data(0, SourceIdRole).toString();
    }
    QStringList walkPaths;
    const QList<DatasourceInfo> leaves = catalogLeaves(catalog);
    for (const DatasourceInfo &leaf : leaves)
        walkPaths << leaf.path + QLatin1Char('|') + leaf.nickname + QLatin1Char('|') + QString::number(leaf.sourceId);
    QVERIFY(walkPaths.size() > 50);
    QCOMPARE(walkPaths, treePaths);
}

// No leaf has the id 999, and it must not disturb the others. The last argument picks the current
// item, separately from the ids to check.
void TestCatalogTree::restoreSelectionChecksAndMakesCurrent()
{
    QTreeWidget tree;
    CatalogTree::populate(&tree, aiaCatalog());
    // The spy starts after populate(), so it counts just the changes made by restoreSelection().
    // One is expected: the current item must go straight to its target, without stops at other
    // items.
    QSignalSpy currentSpy(&tree, &QTreeWidget::currentItemChanged);
    CatalogTree::restoreSelection(&tree, { 9, 15, 999 }, 15);
    QCOMPARE(CatalogTree::currentLeafId(&tree), 15);
    QCOMPARE(currentSpy.count(), 1);
    QList<int> checked;
    for (const DatasourceInfo &info : CatalogTree::checkedLeaves(&tree))
        checked << info.sourceId;
    // Sorted by text: "AIA 131" < "AIA 1600" < "AIA 171" < "AIA 94".
    QCOMPARE(checked, (QList<int> { 9, 15 }));
    const DatasourceInfo first = CatalogTree::checkedLeaves(&tree).first();
    QCOMPARE(first.nickname, QStringLiteral("AIA 131"));
    QCOMPARE(first.path, QStringLiteral("SDO/AIA/131"));
}

// One id can stand at several places in the catalog. Restoring id 30 checks both leaves, while
// findSourceItem() returns the first in tree order, A/x.
void TestCatalogTree::duplicateSourceIds()
{
    const QJsonObject catalog = parseObject(R"({"A":{"x":{"sourceId":30,"nickname":"RHESSI"}},
        "B":{"y":{"sourceId":30,"nickname":"RHESSI"}}})");
    QTreeWidget tree;
    CatalogTree::populate(&tree, catalog);
    CatalogTree::restoreSelection(&tree, { 30 }, -1);
    const QList<DatasourceInfo> checked = CatalogTree::checkedLeaves(&tree);
    QCOMPARE(checked.size(), 2);
    QCOMPARE(checked.at(0).path, QStringLiteral("A/x"));
    QCOMPARE(checked.at(1).path, QStringLiteral("B/y"));
    QCOMPARE(CatalogTree::findSourceItem(&tree, 30)->data(0, CatalogPathRole).toString(), QStringLiteral("A/x"));
    QVERIFY(!CatalogTree::findSourceItem(&tree, 31));
    // Restoring replaces the checks instead of adding to them, so an empty list unchecks both
    // leaves.
    CatalogTree::restoreSelection(&tree, {}, -1);
    QVERIFY(CatalogTree::checkedLeaves(&tree).isEmpty());
}

// Starts from a mixed selection: AIA 94 must keep its check, AIA 1600 and HMI Int must lose
// theirs, and AIA 131 and AIA 171 must gain one.
void TestCatalogTree::aiaShortcutReplacesSelection()
{
    QTreeWidget tree;
    CatalogTree::populate(&tree, aiaCatalog());
    for (const QString &nickname : { QStringLiteral("AIA 94"), QStringLiteral("AIA 1600"), QStringLiteral("HMI Int") })
        itemByNickname(tree, nickname)->setCheckState(0, Qt::Checked);
    tree.setCurrentItem(itemByNickname(tree, QStringLiteral("HMI Int")));
    CatalogTree::selectAiaBands(&tree);
    QStringList checked;
    for (const DatasourceInfo &info : CatalogTree::checkedLeaves(&tree))
        checked << info.nickname;
    QCOMPARE(checked, (QStringList { "AIA 94", "AIA 131", "AIA 171" }));
    // HMI Int (18) stays current although it is no longer checked, because the current item and
    // the checks are independent.
    QCOMPARE(CatalogTree::currentLeafId(&tree), 18);
    QVERIFY(!tree.topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());
}

// All five leaves of aiaCatalog() are checked first, so one that is passed over would be noticed.
// The current leaf has to survive the clearing.
void TestCatalogTree::clearUnchecksEveryLeaf()
{
    QTreeWidget tree;
    CatalogTree::populate(&tree, aiaCatalog());
    CatalogTree::restoreSelection(&tree, { 8, 9, 10, 15, 18 }, 10);
    CatalogTree::uncheckAll(&tree);
    QVERIFY(CatalogTree::checkedLeaves(&tree).isEmpty());
    QCOMPARE(CatalogTree::currentLeafId(&tree), 10);
}

// Zero is a valid id: with -2 and 0 both requested, the result holds 0 alone.
void TestCatalogTree::checkedLeavesSkipNegativeIds()
{
    const QJsonObject catalog = parseObject(R"({"G":{"neg":{"sourceId":-2,"nickname":"N"},
        "zero":{"sourceId":0,"nickname":"Z"}}})");
    QTreeWidget tree;
    CatalogTree::populate(&tree, catalog);
    CatalogTree::restoreSelection(&tree, { -2, 0 }, -1);
    const QList<DatasourceInfo> checked = CatalogTree::checkedLeaves(&tree);
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().sourceId, 0);
}

// The tree is filled first so that the second populate() has something to remove; it must replace
// the old items, not add to them.
void TestCatalogTree::emptyCatalogGivesEmptyTree()
{
    QTreeWidget tree;
    CatalogTree::populate(&tree, aiaCatalog());
    CatalogTree::populate(&tree, QJsonObject());
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(catalogLeaves(QJsonObject()).isEmpty());
}

// Zero and negative values give "n/a". Past the hour the seconds are dropped: 3725 is 3600 + 120 +
// 5 and reads "1 h 2 min". Even so, 5400 stays "90 min" instead of becoming 1 h 30 min, and two
// days stay in hours.
void TestCatalogTree::formatDuration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "n/a";
    QTest::newRow("negative") << -5 << "n/a";
    QTest::newRow("seconds") << 45 << "45 s";
    QTest::newRow("one minute") << 60 << "1 min";
    QTest::newRow("hour") << 3600 << "1 h";
    QTest::newRow("90 min") << 5400 << "90 min";
    QTest::newRow("just under an hour") << 3599 << "59 min 59 s";
    QTest::newRow("hour, minutes, seconds") << 3725 << "1 h 2 min";
    QTest::newRow("two days") << 172800 << "48 h";
}

void TestCatalogTree::formatDuration()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(::formatDuration(seconds), text);
}

void TestCatalogTree::helpPage()
{
    QCOMPARE(catalogHelpHtml(),
        QStringLiteral("<h3>Helioviewer catalog</h3><p>Select a final datasource (a checkable leaf) to see its "
                       "details.</p><p>The tree follows the hierarchy supplied by Helioviewer: observatory, "
                       "instrument and measurement/filter.</p>"));
}

// A default SourceTiming selects the "not prepared yet" paragraph. Markup characters in the
// nickname, the end text and the label names must come out escaped, or <171> would be taken for a
// tag and not be shown.
void TestCatalogTree::detailsPageUnanalyzed()
{
    // The bare string "odd" is no label object, yet it still takes a table row, with both cells
    // empty.
    const QJsonObject leaf = parseObject(R"({"sourceId":10,"nickname":"AIA <171>","start":"2010-06-02 00:05:36",
        "end":"2026 & later","uiLabels":[{"label":"Observatory","name":"SDO"},"odd",{"label":"Measurement","name":"<171>"}]})");
    const QString html
        = datasourceDetailsHtml(10, QStringLiteral("AIA <171>"), QStringLiteral("SDO/AIA/171"), leaf, SourceTiming(),
            QDateTime(QDate(2025, 3, 2), QTime(8, 0), Qt::UTC), QDateTime(QDate(2025, 3, 2), QTime(9, 0), Qt::UTC), 60);
    const QString expected = QStringLiteral(
        "<h2>AIA &lt;171&gt;</h2><p><b>Catalog path:</b> SDO/AIA/171<br><b>sourceId:</b> 10</p>"
        "<table cellspacing='2' cellpadding='2'><tr><td><b>Observatory</b></td><td>SDO</td></tr>"
        "<tr><td><b></b></td><td></td></tr><tr><td><b>Measurement</b></td><td>&lt;171&gt;</td></tr></table>"
        "<hr><p><b>Archive availability</b><br>2010-06-02 00:05:36 UTC<br>to<br>2026 &amp; later UTC</p>"
        "<p><b>Cadence strategy:</b> not prepared yet.<br>At acquisition start dense AIA sources use the requested "
        "cadence directly; slower/unknown sources receive only a short cadence probe.</p>"
        "<p>Requested interval: <i>2025-03-02 08:00:00 -> 2025-03-02 09:00:00 UTC</i>.</p>"
        "<hr><p><small>The requested cadence is a sampling target. Dense AIA sources start immediately without a "
        "full-range JPX scan. For slower or unknown sources Zel performs only a short probe to estimate whether "
        "redundant requests can be reduced.</small></p>");
    QCOMPARE(html, expected);
}

// An empty uiLabels array gives no table at all, so the rule follows the sourceId paragraph
// directly. A missing start and end leave just the " UTC" suffix.
void TestCatalogTree::detailsPageWithoutLabels()
{
    const QJsonObject leaf = parseObject(R"({"sourceId":3,"uiLabels":[]})");
    const QString html = datasourceDetailsHtml(
        3, QStringLiteral("X"), QStringLiteral("G/X"), leaf, SourceTiming(), QDateTime(), QDateTime(), 60);
    QVERIFY(html.contains(QStringLiteral("<b>sourceId:</b> 3</p><hr><p><b>Archive availability</b><br> UTC<br>to<br> "
                                         "UTC</p>")));
}

// With 60 s requested, the optimization paragraph is absent at a median of 90 s and present at 91
// s, so the last two rows hold the limit at one and a half times the request from both sides. In
// the first row 720, 600 and 1800 s read as 12, 10 and 30 min.
void TestCatalogTree::detailsPageProbe_data()
{
    QTest::addColumn<int>("median");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("optimized");
    QTest::newRow("25/720/600/1800") << 720 << 600 << 1800 << 25
                                     << "<p><b>Cadence estimated by quick probe:</b> about <b>12 min</b><br>25 probe "
                                        "frames; observed range 10 min - 30 min.</p>"
                                     << true;
    QTest::newRow("median 90") << 90 << 60 << 120 << 4
                               << "<p><b>Cadence estimated by quick probe:</b> about <b>1 min 30 s</b><br>4 probe "
                                  "frames; observed range 1 min - 2 min.</p>"
                               << false;
    QTest::newRow("median 91") << 91 << 91 << 91 << 4
                               << "<p><b>Cadence estimated by quick probe:</b> about <b>1 min 31 s</b><br>4 probe "
                                  "frames; observed range 1 min 31 s - 1 min 31 s.</p>"
                               << true;
}

void TestCatalogTree::detailsPageProbe()
{
    QFETCH(int, median);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, frames);
    QFETCH(QString, probe);
    QFETCH(bool, optimized);
    SourceTiming timing;
    timing.analyzed = true;
    timing.uniqueFrames = frames;
    timing.medianSeconds = median;
    timing.minSeconds = minimum;
    timing.maxSeconds = maximum;
    const QString html = datasourceDetailsHtml(10, QStringLiteral("AIA 171"), QStringLiteral("SDO/AIA/171"),
        QJsonObject(), timing, QDateTime(), QDateTime(), 60);
    // The 1 min is the requested cadence of 60 s passed above, which is the same for each row.
    const QString optimization = QStringLiteral("<p><b>Zel optimization:</b> requested sampling is 1 min, but the "
                                                "archive is slower here. Redundant intermediate requests are omitted "
                                                "automatically.</p>");
    // The leading " UTC</p>" and the closing "<hr>" fix the place of the paragraphs: nothing else
    // may stand between the availability block and the rule.
    QVERIFY2(html.contains(QStringLiteral(" UTC</p>") + probe + (optimized ? optimization : QString()) + "<hr>"),
        qPrintable(html));
    QCOMPARE(html.contains(optimization), optimized);
}

// The frame count also carries a state: -1 selects the fast path and 1 the singular sentence,
// while 0 and -3 both fall back to "quick probe unavailable". A test for any negative count would
// wrongly put -3 on the fast path.
void TestCatalogTree::detailsPageOtherTimings_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("median");
    QTest::addColumn<QString>("paragraph");
    QTest::newRow("fast path") << -1 << 60
                               << "<p><b>Cadence strategy:</b> <b>dense-source fast path</b><br>Zel samples directly "
                                  "every 1 min and skips the full JPX archive scan.</p><p>Actual frame time is still "
                                  "validated through getClosestImage, timing tolerance and duplicate-ID checks.</p>";
    QTest::newRow("one frame") << 1 << 0 << "<p><b>Frames:</b> 1 unique frame in the selected interval.</p>";
    QTest::newRow("probe failed") << 0 << 0
                                  << "<p><b>Cadence strategy:</b> quick probe unavailable; Zel uses the requested "
                                     "cadence with normal validation.</p>";
    QTest::newRow("below -1") << -3 << 60
                              << "<p><b>Cadence strategy:</b> quick probe unavailable; Zel uses the requested cadence "
                                 "with normal validation.</p>";
}

void TestCatalogTree::detailsPageOtherTimings()
{
    QFETCH(int, frames);
    QFETCH(int, median);
    QFETCH(QString, paragraph);
    SourceTiming timing;
    timing.analyzed = true;
    timing.uniqueFrames = frames;
    timing.medianSeconds = median;
    timing.minSeconds = median;
    timing.maxSeconds = median;
    const QString html = datasourceDetailsHtml(
        1, QStringLiteral("N"), QStringLiteral("P"), QJsonObject(), timing, QDateTime(), QDateTime(), 60);
    QVERIFY2(html.contains(QStringLiteral(" UTC</p>") + paragraph + QStringLiteral("<hr>")), qPrintable(html));
}

// With no frames or one frame the line leaves out the durations, so their zeros do not appear as
// "n/a".
void TestCatalogTree::toolTipLines_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("median");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("line");
    QTest::newRow("probe") << 25 << 720 << 600 << 1800
                           << "Cadence: 25 unique frames, effective median 12 min (min 10 min, max 30 min).";
    QTest::newRow("fast path") << -1 << 60 << 60 << 60
                               << "Cadence: dense-source fast path; direct sampling every 1 min (full JPX scan "
                                  "skipped).";
    QTest::newRow("no frames") << 0 << 0 << 0 << 0 << "Cadence: quick probe unavailable or no frames returned.";
    QTest::newRow("one frame") << 1 << 0 << 0 << 0 << "Cadence: 1 unique frame in the selected interval.";
}

void TestCatalogTree::toolTipLines()
{
    QFETCH(int, frames);
    QFETCH(int, median);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, line);
    QCOMPARE(cadenceToolTipLine(frames, median, minimum, maximum), line);
}

void TestCatalogTree::timingOnTreeAndReset()
{
    QTreeWidget tree;
    CatalogTree::populate(&tree, aiaCatalog());
    QTreeWidgetItem *leaf = CatalogTree::findSourceItem(&tree, 10);
    // Taken before any timing is set, because resetTiming() has to bring back exactly this text.
    const QString buildTip = leaf->toolTip(0);
    QVERIFY(!CatalogTree::timing(leaf).analyzed);

    CatalogTree::setTiming(leaf, 25, 720, 600, 1800);
    // The second call must overwrite the first: the tool tip holds one cadence line, with nothing
    // left of the 12 min values.
    CatalogTree::setTiming(leaf, -1, 60, 60, 60);
    QCOMPARE(leaf->toolTip(0),
        QStringLiteral("SDO/AIA/171\nAvailable: 2010-06-02 00:05:36 -> 2026-01-01 00:00:00\n"
                       "Cadence: dense-source fast path; direct sampling every 1 min (full JPX "
                       "scan skipped)."));
    const SourceTiming values = CatalogTree::timing(leaf);
    QVERIFY(values.analyzed);
    QCOMPARE(values.uniqueFrames, -1);
    QCOMPARE(values.medianSeconds, 60);

    CatalogTree::resetTiming(&tree);
    QVERIFY(!CatalogTree::timing(leaf).analyzed);
    // An invalid value shows that the role was cleared; a stored 0 would still be valid.
    QVERIFY(!leaf->data(0, MaxSecondsRole).isValid());
    QCOMPARE(leaf->toolTip(0), buildTip);

    // A tool tip without a cadence line keeps all of its text.
    QCOMPARE(toolTipWithCadenceLine(QStringLiteral("a\nb"), QStringLiteral("Cadence: x")),
        QStringLiteral("a\nb\nCadence: x"));
}

// Runs of digits compare by value and the rest as text. Plain text order would put "AIA 131"
// before "AIA 94", because 1 sorts before 9; by value 94 is less than 131. Likewise 007 counts as
// 7 and comes before 10.
void TestCatalogTree::numbersSortByValue_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("order"); // -1 left first, 0 equal, 1 right first

    QTest::newRow("two digits before three") << "AIA 94"
                                             << "AIA 131" << -1;
    QTest::newRow("three digits before four") << "AIA 171"
                                              << "AIA 1600" << -1;
    QTest::newRow("four digits by value") << "AIA 1700"
                                          << "AIA 1600" << 1;
    QTest::newRow("same length by digits") << "AIA 193"
                                           << "AIA 171" << 1;
    QTest::newRow("leading zeros count as the number") << "LASCO 007"
                                                       << "LASCO 10" << -1;
    QTest::newRow("words as before") << "HMI"
                                     << "AIA" << 1;
    QTest::newRow("word before the number differs") << "AIA 94"
                                                    << "EIT 171" << -1;
    QTest::newRow("number before a word") << "AIA 94"
                                          << "AIA A" << -1;
    QTest::newRow("shorter text first") << "AIA"
                                        << "AIA 94" << -1;
    QTest::newRow("second number decides") << "COR 1 A"
                                           << "COR 1 B" << -1;
    QTest::newRow("number inside words") << "STEREO-B"
                                         << "STEREO-A" << 1;
    QTest::newRow("identical") << "AIA 171"
                               << "AIA 171" << 0;
    // These 30-digit numbers exceed a 64-bit integer, and as doubles they would be equal, so the
    // difference in the last digit is found only by comparing the digits themselves.
    QTest::newRow("numbers beyond any integer") << "X 123456789012345678901234567890"
                                                << "X 123456789012345678901234567891" << -1;
}

void TestCatalogTree::numbersSortByValue()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, order);
    // Only the sign of the result matters, so it is reduced to -1, 0 or 1: a result of 7 gives 1 -
    // 0 = 1. The swapped call must give the opposite sign, as a sort relies on a consistent order.
    const int forward = catalogTextCompare(left, right);
    const int backward = catalogTextCompare(right, left);
    QCOMPARE((forward > 0) - (forward < 0), order);
    QCOMPARE((backward > 0) - (backward < 0), -order);
    QCOMPARE(catalogTextLessThan(left, right), order < 0);
}

// QJsonObject orders its members by key as text (131, 1600, 1700, 171 and so on), so the order of
// insertion is lost and the expected one has to come from sorting by number.
void TestCatalogTree::aiaLeavesInWavelengthOrder()
{
    QJsonObject aia;
    const QList<QPair<int, QString>> bands = { { 8, "94" }, { 9, "131" }, { 10, "171" }, { 11, "193" }, { 12, "211" },
        { 13, "304" }, { 14, "335" }, { 15, "1600" }, { 16, "1700" }, { 17, "4500" } };
    for (const auto &band : bands)
        aia.insert(band.second, leafObject(band.first, QStringLiteral("AIA ") + band.second));
    QJsonObject sdo;
    sdo.insert(QStringLiteral("AIA"), aia);
    QJsonObject root;
    root.insert(QStringLiteral("SDO"), sdo);
    QTreeWidget tree;
    CatalogTree::populate(&tree, root);
    QStringList shown;
    for (QTreeWidgetItem *item : CatalogTree::allItems(&tree)) {
        if (CatalogTree::isLeaf(item))
            shown << item->data(0, NicknameRole).toString();
    }
    QCOMPARE(shown,
        (QStringList { "AIA 94", "AIA 131", "AIA 171", "AIA 193", "AIA 211", "AIA 304", "AIA 335", "AIA 1600",
            "AIA 1700", "AIA 4500" }));
    // The command line lists the same order.
    QStringList walked;
    for (const DatasourceInfo &leaf : catalogLeaves(root))
        walked << leaf.nickname;
    QCOMPARE(walked, shown);
}

// Creates the application object that the widgets need and runs the class. The .moc include after
// it is required because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestCatalogTree)
#include "tst_catalogtree.moc"
