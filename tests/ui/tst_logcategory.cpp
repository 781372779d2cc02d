#include "ui/LogCategory.h"

#include <QTest>

Q_DECLARE_METATYPE(LogCategory)

class TestLogCategory : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void colours();
};

void TestLogCategory::classify_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<LogCategory>("category");

    // One row per rule, in rule order.
    QTest::newRow("0 gap line naming error statuses") << "GAP AIA 171: 2024-01-01T01:00:00Z -> "
                                                         "2024-01-01T02:00:00Z, 3600 s (1 h) without an accepted "
                                                         "frame (3 LOOKUP_ERROR, 2 DOWNLOAD_ERROR)"
                                                      << LogCategory::Warning;
    QTest::newRow("0 GAPS is no gap line") << "GAPS ERROR" << LogCategory::Error;
    QTest::newRow("1 starts ERROR") << "ERROR getJPX: timeout" << LogCategory::Error;
    QTest::newRow("2 starts FFMPEG ERROR") << "FFMPEG ERROR for AIA 171" << LogCategory::Error;
    QTest::newRow("3 DOWNLOAD_ERROR after blank") << "Frame 3 DOWNLOAD_ERROR" << LogCategory::Error;
    QTest::newRow("4 LOOKUP_ERROR after blank") << "Frame 4 LOOKUP_ERROR" << LogCategory::Error;
    QTest::newRow("5 starts WARNING") << "WARNING: slow archive" << LogCategory::Warning;
    QTest::newRow("6 starts REJECT") << "REJECTED_TIME AIA 171 at 08:00" << LogCategory::Warning;
    QTest::newRow("7 starts DUPLICATE") << "DUPLICATE image 1234" << LogCategory::Warning;
    QTest::newRow("8 starts SUSPICIOUS") << "Suspicious frame kept" << LogCategory::Warning;
    QTest::newRow("9 contains SKIPPED after blank") << "Video for LASCO skipped" << LogCategory::Warning;
    QTest::newRow("10 contains UNAVAILABLE") << "Probe unavailable for SUVI" << LogCategory::Warning;
    QTest::newRow("11 contains ERROR") << "curl reported an error" << LogCategory::Error;
    QTest::newRow("12 contains FAILED") << "Download failed" << LogCategory::Error;
    QTest::newRow("13 contains FAILURE") << "Certificate failure" << LogCategory::Error;
    QTest::newRow("14 contains CORRUPT") << "Image corrupt after retries" << LogCategory::Error;
    QTest::newRow("15 contains INVALID DATA") << "ffmpeg: Invalid data found" << LogCategory::Error;
    QTest::newRow("16 starts OK blank") << "OK AIA 171 2025-03-02T08:00:00Z" << LogCategory::Success;
    QTest::newRow("17 starts VIDEO COMPLETED") << "Video completed: /out/a.mp4" << LogCategory::Success;
    QTest::newRow("18 exactly SESSION COMPLETED.") << "Session completed." << LogCategory::Success;
    QTest::newRow("19 contains CATALOG UPDATED") << "Helioviewer datasource catalog updated." << LogCategory::Success;
    QTest::newRow("20 contains DEFINITIONS SAVED") << "ROI definitions saved: rois.json" << LogCategory::Success;
    QTest::newRow("21 starts CURL:") << "curl: https://api/getJPX/" << LogCategory::ToolOutput;
    QTest::newRow("22 starts FFMPEG:") << "ffmpeg: a.png -> b.mp4" << LogCategory::ToolOutput;
    QTest::newRow("23 anything else") << "Session: /out/x" << LogCategory::Plain;

    // The order between the rules.
    QTest::newRow("blanks around lower-case warning") << "   warning: low disk  " << LogCategory::Warning;
    QTest::newRow("warning mentioning error") << "WARNING: error in metadata" << LogCategory::Warning;
    QTest::newRow("warning with DOWNLOAD_ERROR") << "WARNING frame DOWNLOAD_ERROR" << LogCategory::Error;
    QTest::newRow("starts DOWNLOAD_ERROR") << "DOWNLOAD_ERROR frame 7" << LogCategory::Error;
    QTest::newRow("session completed lower case") << "session COMPLETED." << LogCategory::Success;
    QTest::newRow("session completed with count") << "Session completed. 12 frames" << LogCategory::Plain;
    QTest::newRow("OKAY") << "OKAY then" << LogCategory::Plain;
    QTest::newRow("OK alone") << "OK" << LogCategory::Plain;
    QTest::newRow("curl without colon failed") << "curl run failed" << LogCategory::Error;
    QTest::newRow("curl output with error word") << "curl: (7) error" << LogCategory::Error;
    QTest::newRow("ffmpeg error word wins over ffmpeg:") << "ffmpeg: error opening" << LogCategory::Error;
    QTest::newRow("skipped without blank") << "skipped frames" << LogCategory::Plain;
    QTest::newRow("ok with leading blank") << "  ok fine" << LogCategory::Success;
    QTest::newRow("empty") << "" << LogCategory::Plain;
    QTest::newRow("output line") << "Output: /work/out/20250302_080000" << LogCategory::Plain;

    // The lines of a normal session and of the ROI tool get the colour of their kind.
    QTest::newRow("AIA fast path is information")
        << "Fast path: 2 dense AIA datasource(s) will use the requested 60 s cadence directly; full JPX archive "
           "scan skipped."
        << LogCategory::Plain;
    QTest::newRow("fast path that failed") << "Fast path: lookup failed" << LogCategory::Error;
    QTest::newRow("ROI video completed") << "ROI video completed: /out/s/AIA_171/AIA_171__ROI_01_ROI_1.mp4 (rotated "
                                            "90 deg)"
                                         << LogCategory::Success;
    QTest::newRow("ROI ffmpeg") << "ROI ffmpeg: /out/s/AIA_171/AIA_171__ROI_01_ROI_1.mp4" << LogCategory::ToolOutput;
}

void TestLogCategory::classify()
{
    QFETCH(QString, line);
    QFETCH(LogCategory, category);
    QCOMPARE(static_cast<int>(classifyLogLine(line)), static_cast<int>(category));
}

void TestLogCategory::colours()
{
    QCOMPARE(logTimeStampColor(), QColor(135, 140, 150));
    QCOMPARE(logCategoryColor(LogCategory::ToolOutput), QColor(105, 175, 235));
    QCOMPARE(logCategoryColor(LogCategory::Success), QColor(90, 220, 115));
    QCOMPARE(logCategoryColor(LogCategory::Warning), QColor(255, 190, 70));
    QCOMPARE(logCategoryColor(LogCategory::Error), QColor(255, 90, 90));
    QVERIFY(logCategoryIsBold(LogCategory::Warning));
    QVERIFY(logCategoryIsBold(LogCategory::Error));
    QVERIFY(!logCategoryIsBold(LogCategory::Success));
    QVERIFY(!logCategoryIsBold(LogCategory::Plain));
}

QTEST_GUILESS_MAIN(TestLogCategory)
#include "tst_logcategory.moc"
