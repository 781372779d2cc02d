/*
 * Checks how catalogue leaves are listed as text and JSON, how user tokens are resolved to
 * sources, and how the catalogue is cached on disk. initTestCase loads a recorded catalogue into
 * snapshot, which the later tests read. catalogLeaves flattens such a tree into a list, and its
 * order is the one that both the listing and the resolution have to keep. The resolution cases the
 * recording does not supply use a small catalogue built by hand.
 */
#include "catalog/CatalogWalk.h"
#include "cli/CatalogSources.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestCatalogSources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listLine();
    void listObject_data();
    void listObject();
    void listJsonKeepsTreeOrder();
    void resolve_data();
    void resolve();
    void cacheRoundTrip();
    void unusableCache_data();
    void unusableCache();

private:
    // Filled once and then only read. QtTest runs initTestCase before any data function, so
    // resolve_data can already copy it into its rows.
    QJsonObject snapshot;
};

void TestCatalogSources::initTestCase()
{
    QFile file(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    snapshot = QJsonDocument::fromJson(file.readAll()).object();
    // An unreadable file would parse to an empty object. Failing here stops the whole run, so the
    // later tests do not work on an empty catalogue.
    QVERIFY(!snapshot.isEmpty());
}

void TestCatalogSources::listLine()
{
    DatasourceInfo leaf;
    leaf.sourceId = 4;
    leaf.nickname = QStringLiteral("LASCO C2");
    leaf.path = QStringLiteral("SOHO/LASCO/C2/white-light");
    // The fields are separated by tabs, which keeps the blank inside the nickname from being read
    // as a separator.
    QCOMPARE(sourceListLine(leaf), QStringLiteral("4\tLASCO C2\tSOHO/LASCO/C2/white-light"));
}

void TestCatalogSources::listObject_data()
{
    QTest::addColumn<QJsonObject>("leaf");
    QTest::addColumn<QJsonObject>("expected"); // besides sourceId, nickname and path

    // The catalogue writes times with a blank and no zone. They are taken as UTC, so "1996-01-15
    // 16:00:48" is listed as "1996-01-15T16:00:48Z".
    QTest::newRow("all members") << QJsonObject {
        { "sourceId", 4 }, { "layeringOrder", 2 }, { "start", "1996-01-15 16:00:48" }, { "end", "2026-09-06 17:02:59" }
    } << QJsonObject { { "layeringOrder", 2 }, { "start", "1996-01-15T16:00:48Z" }, { "end", "2026-09-06T17:02:59Z" } };
    // A member missing from the leaf is left out of the listing, not written as null or as an
    // empty text.
    QTest::newRow("none given") << QJsonObject { { "sourceId", 4 } } << QJsonObject {};
    QTest::newRow("ISO text with zone") << QJsonObject { { "sourceId", 4 }, { "start", "2010-06-02T00:05:33Z" } }
                                        << QJsonObject { { "start", "2010-06-02T00:05:33Z" } };
    // Text that cannot be read as a time is listed unchanged, but an empty one is omitted like a
    // missing member.
    QTest::newRow("unreadable text passed on") << QJsonObject { { "sourceId", 4 }, { "start", "mid-1996" },
        { "end", "" } } << QJsonObject { { "start", "mid-1996" } };
    // A member of the wrong type is left out: neither the text "top" as a number nor the number 17
    // as a time is converted.
    QTest::newRow("layering that is no number")
        << QJsonObject { { "sourceId", 4 }, { "layeringOrder", "top" }, { "end", 17 } } << QJsonObject {};
}

void TestCatalogSources::listObject()
{
    QFETCH(QJsonObject, leaf);
    QFETCH(QJsonObject, expected);
    // The rows leave out the members common to all of them; these are added here to the input and
    // below to the expected object.
    leaf.insert(QStringLiteral("nickname"), QStringLiteral("LASCO C2"));
    const DatasourceInfo info
        = DatasourceInfo::fromLeaf(QStringLiteral("white-light"), leaf, QStringLiteral("SOHO/LASCO/C2/white-light"));
    expected.insert(QStringLiteral("sourceId"), 4);
    expected.insert(QStringLiteral("nickname"), QStringLiteral("LASCO C2"));
    expected.insert(QStringLiteral("path"), QStringLiteral("SOHO/LASCO/C2/white-light"));
    // Comparing whole objects also catches a member that should have been omitted.
    QCOMPARE(sourceListObject(info), expected);
}

void TestCatalogSources::listJsonKeepsTreeOrder()
{
    const QList<DatasourceInfo> leaves = catalogLeaves(snapshot);
    // With an empty list the loop below would check nothing, so a fair number of leaves is
    // required first.
    QVERIFY(leaves.size() > 20);
    const QByteArray json = sourceListJson(leaves);
    QVERIFY(json.endsWith('\n'));
    QJsonParseError error;
    const QJsonArray array = QJsonDocument::fromJson(json, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(array.size(), leaves.size());
    // Comparing by position proves the order as well as the content.
    for (int i = 0; i < leaves.size(); ++i)
        QCOMPARE(array.at(i).toObject(), sourceListObject(leaves.at(i)));
    const QJsonObject aia = array.at(0).toObject();
    QVERIFY(aia.value(QStringLiteral("layeringOrder")).isDouble());
    QVERIFY(aia.value(QStringLiteral("start")).toString().endsWith(QLatin1Char('Z')));
}

void TestCatalogSources::resolve_data()
{
    QTest::addColumn<QJsonObject>("catalog");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QStringList>("expected"); // "id|nickname|path" per source
    QTest::addColumn<QString>("error");

    // Holds the awkward cases: two sourceIds under one nickname, two leaves with the same sourceId
    // and nickname, and a negative sourceId.
    const QJsonObject shared { { QStringLiteral("RHESSI"),
        QJsonObject { { QStringLiteral("low"),
                          QJsonObject { { QStringLiteral("sourceId"), 300 },
                              { QStringLiteral("nickname"), QStringLiteral("RHESSI") } } },
            { QStringLiteral("high"),
                QJsonObject {
                    { QStringLiteral("sourceId"), 301 }, { QStringLiteral("nickname"), QStringLiteral("RHESSI") } } },
            { QStringLiteral("copy"),
                QJsonObject {
                    { QStringLiteral("sourceId"), 302 }, { QStringLiteral("nickname"), QStringLiteral("Twin") } } },
            { QStringLiteral("copy2"),
                QJsonObject {
                    { QStringLiteral("sourceId"), 302 }, { QStringLiteral("nickname"), QStringLiteral("Twin") } } },
            { QStringLiteral("odd"),
                QJsonObject {
                    { QStringLiteral("sourceId"), -1 }, { QStringLiteral("nickname"), QStringLiteral("Odd") } } } } } };

    QTest::newRow("by sourceId") << snapshot << QStringList { QStringLiteral("10") }
                                 << QStringList { QStringLiteral("10|AIA 171|SDO/AIA/171") } << QString();
    QTest::newRow("by nickname") << snapshot << QStringList { QStringLiteral("LASCO C2") }
                                 << QStringList { QStringLiteral("4|LASCO C2|SOHO/LASCO/C2/white-light") } << QString();
    // Four tokens name three sources, as "LASCO C2" and "4" are the same one. The result follows
    // the catalogue, so 10 and 11 come before 4 although "LASCO C2" was given first.
    QTest::newRow("tree order, once each")
        << snapshot
        << QStringList { QStringLiteral("LASCO C2"), QStringLiteral("11"), QStringLiteral("AIA 171"),
               QStringLiteral("4") }
        << QStringList { QStringLiteral("10|AIA 171|SDO/AIA/171"), QStringLiteral("11|AIA 193|SDO/AIA/193"),
               QStringLiteral("4|LASCO C2|SOHO/LASCO/C2/white-light") }
        << QString();
    // Nicknames are case-sensitive: "aia 171" does not find "AIA 171".
    QTest::newRow("nickname is exact")
        << snapshot << QStringList { QStringLiteral("aia 171") } << QStringList()
        << QStringLiteral("No datasource with the sourceId or nickname \"aia 171\" in the catalog.");
    // A number that matches nothing gets the same message as an unknown nickname.
    QTest::newRow("unknown sourceId") << snapshot << QStringList { QStringLiteral("9999") } << QStringList()
                                      << QStringLiteral(
                                             "No datasource with the sourceId or nickname \"9999\" in the catalog.");
    // QJsonObject keeps its keys sorted, so "high" with 301 precedes "low" with 300 in the tree.
    // The message nevertheless has to list the sourceIds in ascending order.
    QTest::newRow("shared nickname") << shared << QStringList { QStringLiteral("RHESSI") } << QStringList()
                                     << QStringLiteral("The nickname \"RHESSI\" names several datasources (sourceIds "
                                                       "300, 301); give the sourceId.");
    // Giving the sourceId is the way out of the ambiguity which the row above reports.
    QTest::newRow("shared nickname by id") << shared << QStringList { QStringLiteral("301") }
                                           << QStringList { QStringLiteral("301|RHESSI|RHESSI/high") } << QString();
    // Two leaves sharing a nickname are no ambiguity when their sourceId is the same. One source
    // results, with the path of the first leaf, "copy".
    QTest::newRow("duplicate leaves of one id") << shared << QStringList { QStringLiteral("Twin") }
                                                << QStringList { QStringLiteral("302|Twin|RHESSI/copy") } << QString();
    // The nickname is found, but -1 cannot be used as a sourceId, so the error differs from the
    // one for an unknown name.
    QTest::newRow("negative sourceId") << shared << QStringList { QStringLiteral("Odd") } << QStringList()
                                       << QStringLiteral("The datasource \"Odd\" has no usable sourceId.");
}

void TestCatalogSources::resolve()
{
    QFETCH(QJsonObject, catalog);
    QFETCH(QStringList, tokens);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);

    QList<SelectedSource> sources;
    QString message;
    const bool ok = resolveSources(catalogLeaves(catalog), tokens, &sources, &message);
    // The message is compared before the result, so a failure shows the unexpected text. On
    // success it has to be empty.
    QCOMPARE(message, error);
    QCOMPARE(ok, error.isEmpty());
    QStringList got;
    for (const SelectedSource &source : sources)
        got << QStringLiteral("%1|%2|%3").arg(QString::number(source.sourceId), source.nickname, source.path);
    // What the list holds after a failed call is not part of the check.
    if (ok)
        QCOMPARE(got, expected);
}

void TestCatalogSources::cacheRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("catalog.json"));
    QVERIFY(writeCatalogCache(path, snapshot));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The cache is plain indented JSON, byte for byte what QJsonDocument produces, with nothing
    // added around the catalogue.
    QCOMPARE(bytes, QJsonDocument(snapshot).toJson(QJsonDocument::Indented));
    QJsonObject read;
    QVERIFY(readCatalogCache(path, &read));
    QCOMPARE(read, snapshot);

    // A folder that does not exist: the write fails and reports it.
    QVERIFY(!writeCatalogCache(dir.filePath(QStringLiteral("missing/catalog.json")), snapshot));
}

void TestCatalogSources::unusableCache_data()
{
    QTest::addColumn<QByteArray>("content");
    // Both "missing" and "empty" have no content, so this flag tells an absent file from one of
    // zero length.
    QTest::addColumn<bool>("create");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("corrupt") << QByteArray("{\"SDO\": {") << true;
    // Valid JSON is not enough: the top level has to be an object.
    QTest::newRow("array") << QByteArray("[1, 2]") << true;
    // This is a well-formed object, yet it carries an error answer in place of a catalogue and has
    // to be refused as a cache.
    QTest::newRow("error object") << QByteArray("{\"error\": \"Invalid action specified.\"}") << true;
}

void TestCatalogSources::unusableCache()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, create);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalog.json"));
    if (create) {
        // The file object ends with this block, which closes it and writes out its buffer before
        // the cache is read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A marker is put into the output beforehand, so that the last comparison can show that a
    // failed read leaves the caller's object alone.
    QJsonObject read { { QStringLiteral("untouched"), true } };
    QVERIFY(!readCatalogCache(path, &read));
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    QCOMPARE(read, (QJsonObject { { QStringLiteral("untouched"), true } }));
}

// This main creates no application object, so the tests here must not need an event loop or the
// application's folder.
QTEST_APPLESS_MAIN(TestCatalogSources)
#include "tst_catalogsources.moc"
