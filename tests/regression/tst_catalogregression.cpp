// Catalogs that a fuzzer found the tree operations mishandling.
#include "ui/CatalogTree.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QTreeWidget>

class TestCatalogRegression : public QObject {
    Q_OBJECT

private slots:
    void aiaShortcutUnchecksLeafWithEmptyNickname();
};

// A leaf whose "nickname" is an empty string used to keep its check mark through the AIA
// shortcut, so a datasource the user never meant stayed in the acquisition.
void TestCatalogRegression::aiaShortcutUnchecksLeafWithEmptyNickname()
{
    QFile file(QStringLiteral(ZEL_SOURCE_DIR "/tests/regression/inputs/catalog-empty-nickname.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject catalog = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY(!catalog.isEmpty());
    catalog.insert(QStringLiteral("SDO"),
        QJsonObject { { QStringLiteral("171"),
            QJsonObject {
                { QStringLiteral("sourceId"), 10 }, { QStringLiteral("nickname"), QStringLiteral("AIA 171") } } } });
    QTreeWidget tree;
    CatalogTree::populate(&tree, catalog);
    QTreeWidgetItem *unnamed = CatalogTree::findSourceItem(&tree, 0);
    QVERIFY(unnamed);
    QCOMPARE(unnamed->data(0, NicknameRole).toString(), QString());

    QSet<int> everyId;
    for (QTreeWidgetItem *item : CatalogTree::allItems(&tree)) {
        if (CatalogTree::isLeaf(item))
            everyId.insert(CatalogTree::leafInfo(item).sourceId);
    }
    CatalogTree::restoreSelection(&tree, everyId, -1);
    CatalogTree::selectAiaBands(&tree);

    QStringList checked;
    for (const DatasourceInfo &info : CatalogTree::checkedLeaves(&tree))
        checked << info.nickname;
    QCOMPARE(checked, QStringList { QStringLiteral("AIA 171") });
    QCOMPARE(unnamed->checkState(0), Qt::Unchecked);
    // Groups carry no check state before or after.
    for (QTreeWidgetItem *item : CatalogTree::allItems(&tree)) {
        if (!CatalogTree::isLeaf(item))
            QVERIFY2(!item->data(0, Qt::CheckStateRole).isValid(), qPrintable(item->text(0)));
    }
}

QTEST_MAIN(TestCatalogRegression)
#include "tst_catalogregression.moc"
