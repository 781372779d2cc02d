/*
 * Checks the mapping between the Status column's words and the enum in both directions, together
 * with the predicate that marks a status as failed. The table feeds one row at a time to the
 * round-trip test; inputs that have no way back are checked separately.
 */
#include "acquisition/ManifestStatus.h"

#include <QtTest>

// The enum travels through a QTest column as a metatype, so it is declared before addColumn and
// QFETCH use it.
Q_DECLARE_METATYPE(ManifestStatus)

// The Status column's words and the statuses they name.
class TestManifestStatus : public QObject {
    Q_OBJECT

private slots:
    void words_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<ManifestStatus>("status");
        QTest::addColumn<bool>("failed");
        QTest::newRow("OK") << "OK" << ManifestStatus::Ok << false;
        QTest::newRow("DUPLICATE") << "DUPLICATE" << ManifestStatus::Duplicate << false;
        QTest::newRow("REJECTED_TIME") << "REJECTED_TIME" << ManifestStatus::RejectedTime << false;
        QTest::newRow("CORRUPT_IMAGE") << "CORRUPT_IMAGE" << ManifestStatus::CorruptImage << true;
        QTest::newRow("DOWNLOAD_ERROR") << "DOWNLOAD_ERROR" << ManifestStatus::DownloadError << true;
        QTest::newRow("LOOKUP_ERROR") << "LOOKUP_ERROR" << ManifestStatus::LookupError << true;
    }

    void words()
    {
        QFETCH(QString, word);
        QFETCH(ManifestStatus, status);
        QFETCH(bool, failed);
        QCOMPARE(manifestStatusFromText(word), status);
        QCOMPARE(manifestStatusText(status), word);
        QCOMPARE(isFailedStatus(status), failed);
    }

    // None and Unknown both give an empty text, so neither can round-trip and they stay out of the
    // table above. An empty word reads as None, while a word that isn't recognised reads as
    // Unknown.
    void otherWords()
    {
        QCOMPARE(manifestStatusFromText(QString()), ManifestStatus::None);
        QCOMPARE(manifestStatusFromText("ok"), ManifestStatus::Unknown); // the words are upper case
        QCOMPARE(manifestStatusFromText("SKIPPED"), ManifestStatus::Unknown);
        QVERIFY(manifestStatusText(ManifestStatus::None).isEmpty());
        QVERIFY(manifestStatusText(ManifestStatus::Unknown).isEmpty());
        QVERIFY(!isFailedStatus(ManifestStatus::Unknown));
    }
};

QTEST_GUILESS_MAIN(TestManifestStatus)
#include "tst_manifeststatus.moc"
