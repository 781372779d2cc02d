// Session folders that a fuzzer found the loader mishandling.
#include "roi/SessionLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestSessionFolderRegression : public QObject {
    Q_OBJECT

private slots:
    void archiveNameWithLeadingColon();
};

// QDir::absoluteFilePath takes ":name" for a Qt resource path, so the datasource folder used to
// point into the resource system instead of the session folder, and its frames were not found.
void TestSessionFolderRegression::archiveNameWithLeadingColon()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // Plain text paths throughout: QDir would read ":SDO_AIA_171" as a resource path here too.
    const QString session = QDir(temporary.path()).absolutePath();
    const QString folder = session + QStringLiteral("/:SDO_AIA_171");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(
        session + QStringLiteral("/session.json"), R"({"sources": [{"sourceId": 1, "archiveName": ":SDO_AIA_171"}]})"));
    QVERIFY(writeFile(folder + QStringLiteral("/frame_000000.png"), "png"));

    LoadedSession loaded;
    QString error;
    QVERIFY2(Roi::readSessionFolder(session, &loaded, &error), qPrintable(error));
    QCOMPARE(loaded.sources.size(), 1);
    QCOMPARE(loaded.sources.at(0).folder, folder);
    QCOMPARE(loaded.sources.at(0).frames.size(), 1);
    QCOMPARE(loaded.sources.at(0).frames.at(0).file, folder + QStringLiteral("/frame_000000.png"));
}

QTEST_GUILESS_MAIN(TestSessionFolderRegression)
#include "tst_sessionfolderregression.moc"
