/*
 * Checks the text and JSON that a session leaves behind: UTC stamps, CSV quoting, manifest.csv
 * rows and the session.json object. The first tests pin small formatting helpers, and the row
 * tests then compare whole manifest lines as exact text. ManifestWriter is driven against a
 * temporary folder to show when its lines reach the disk. sessionRecordObject runs on one baseline
 * and on altered copies of its settings, so members that depend on the format or difference mode
 * show up as changes. The last test merges a fresh record over an earlier one. The tests share no
 * state and can run in any order.
 */
#include "acquisition/AcquisitionSettings.h"
#include "acquisition/ManifestWriter.h"
#include "acquisition/SessionRecords.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestSessionRecords : public QObject {
    Q_OBJECT

private slots:
    void utcTextForms()
    {
        // An invalid time gives empty text, which lets a row without an actual time leave that
        // column blank. QString compares null and empty as equal, so either result passes.
        QCOMPARE(utcText(QDateTime()), QString());
        // The 450 ms must vanish from the text. Being under half a second, they do not tell
        // truncation from rounding.
        const QDateTime utc(QDate(2024, 5, 1), QTime(12, 0, 7, 450), Qt::UTC);
        QCOMPARE(utcText(utc), QStringLiteral("2024-05-01T12:00:07Z"));
        // The same instant at +02:00 reads 14:00:07 on its own clock. Expecting 12:00:07Z proves
        // that the helper converts to UTC rather than just adding a Z to the local fields.
        QCOMPARE(utcText(utc.toOffsetFromUtc(7200)), QStringLiteral("2024-05-01T12:00:07Z"));
    }

    // Each row pairs raw text with its CSV form. Quotes are put around plain and empty text too,
    // so a reader never has to decide whether a text column is quoted.
    void csvQuoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "AIA 171"
                               << "\"AIA 171\"";
        QTest::newRow("empty") << ""
                               << "\"\"";
        // An inner quote is doubled, not escaped with a backslash: say "hi" becomes "say ""hi"""
        // including the outer pair.
        QTest::newRow("inner quote") << "say \"hi\""
                                     << "\"say \"\"hi\"\"\"";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
    }

    void csvQuoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(csvQuote(text), quoted);
    }

    // Zero takes a plus sign, so the text always starts with a sign. The manifest column does not
    // use this form: the rows below hold a bare 5, not +5.
    void signedDelta()
    {
        QCOMPARE(signedDeltaText(0), QStringLiteral("+0"));
        QCOMPARE(signedDeltaText(12), QStringLiteral("+12"));
        QCOMPARE(signedDeltaText(-7), QStringLiteral("-7"));
    }

    void metadataColumns()
    {
        // The metadata mixes JSON types on purpose: height is a string while width is a number,
        // and both must give the same column text. A type that is neither, such as the boolean
        // refPixelX, gives an empty column just as the absent refPixelY does.
        const QJsonObject metadata { { "width", 4096 }, { "height", "4096" }, { "scale", 0.6 }, { "rsun", 1611.2 },
            { "refPixelX", true }, { "scaleCorrection", 0.98612345678901234 } };
        QCOMPARE(metadataColumnText(metadata, "width"), QStringLiteral("4096"));
        QCOMPARE(metadataColumnText(metadata, "height"), QStringLiteral("4096"));
        QCOMPARE(metadataColumnText(metadata, "scale"), QStringLiteral("0.6"));
        QCOMPARE(metadataColumnText(metadata, "rsun"), QStringLiteral("1611.2"));
        QCOMPARE(metadataColumnText(metadata, "refPixelX"), QString());
        QCOMPARE(metadataColumnText(metadata, "refPixelY"), QString());
        // Numbers are cut to 15 significant digits, so 0.98612345678901234 ends at ...012. Shorter
        // values such as 0.6 keep their short form, without a tail of binary rounding digits.
        QCOMPARE(metadataColumnText(metadata, "scaleCorrection"), QStringLiteral("0.986123456789012"));
    }

    void okRow()
    {
        ManifestRow row;
        row.sourceId = 10;
        row.nickname = "AIA \"171\"";
        row.requestIndex = 3;
        row.requestedUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 1), Qt::UTC);
        // The image lies five seconds before the request, so 00:01:00 becomes 00:00:55 and the
        // delta is negative. The row stores both values separately; the test has to keep them
        // consistent itself.
        row.actualUtc = row.requestedUtc.addSecs(-5);
        row.deltaSeconds = -5;
        row.toleranceSeconds = 30;
        row.imageId = 184302117;
        row.file = "AIA_171_20240101_000000/frame_000000.png";
        row.videoFrame = "AIA_171_20240101_000000/video_frames/frame_000000.png";
        row.status = ManifestStatus::Ok;
        row.metadata = QJsonObject { { "scale", 0.6049 }, { "scaleCorrection", 0.9861 }, { "width", 4096 },
            { "height", 4096 }, { "rsun", 1611.2 }, { "refPixelX", 2048.5 }, { "refPixelY", "2048.5" } };
        // The whole line is compared, which fixes column order as well as format. Numbers and the
        // status stand bare while texts and times are quoted. refPixelX is a number and refPixelY
        // a string, yet both print as 2048.5. The closing "" is the JP2 column, still present when
        // no such file was kept.
        QCOMPARE(manifestRowText(row),
            QStringLiteral("10,\"AIA \"\"171\"\"\",3,\"2024-01-01T00:01:00Z\",\"2024-01-01T00:00:55Z\",-5,30,"
                           "184302117,\"AIA_171_20240101_000000/frame_000000.png\","
                           "\"AIA_171_20240101_000000/video_frames/frame_000000.png\",OK,0.6049,0.9861,4096,"
                           "4096,1611.2,2048.5,2048.5,\"\""));
        row.jp2File = "AIA_171_20240101_000000/frame_000000.jp2";
        // Only the last column may change when a JP2 file is named; the pixel column before it
        // stays as it was.
        QVERIFY(manifestRowText(row).endsWith(",2048.5,\"AIA_171_20240101_000000/frame_000000.jp2\""));
    }

    void lookupErrorRow()
    {
        ManifestRow row;
        row.sourceId = 4;
        row.nickname = "LASCO C2";
        row.requestIndex = 0;
        row.requestedUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        // A delta of 0 would read as a perfect hit, but this row has no actual time, so the
        // expected line leaves the delta column blank.
        row.deltaSeconds = 0;
        row.toleranceSeconds = 30;
        // An id of -1 means that no image was found and must come out as an empty column, not as
        // the number.
        row.imageId = -1;
        row.status = ManifestStatus::LookupError;
        QCOMPARE(manifestRowText(row),
            QStringLiteral("4,\"LASCO C2\",0,\"2024-01-01T00:00:00Z\",\"\",,30,,\"\",\"\","
                           "LOOKUP_ERROR,,,,,,,,\"\""));
        // Splitting at commas counts columns correctly only because no text in this row contains
        // one. Rows and header must agree on 19 columns, so a new column has to be added to both.
        QCOMPARE(manifestRowText(row).split(',').size(), 19);
        QCOMPARE(manifestHeader().split(',').size(), 19);
        QVERIFY(manifestHeader().endsWith(",RefPixelY,Jp2File"));
    }

    // Follows one writer through closed, open, append and closed again, and reads the file from
    // outside at each stage that matters.
    void manifestWriterLifecycle()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("manifest.csv");
        ManifestWriter writer;
        QVERIFY(!writer.isOpen());
        QVERIFY(writer.open(path));
        ManifestRow row;
        row.sourceId = 1;
        row.nickname = "X";
        row.requestIndex = 0;
        row.requestedUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        row.actualUtc = row.requestedUtc.addSecs(5);
        row.deltaSeconds = 5;
        row.imageId = 7;
        row.status = ManifestStatus::Duplicate;
        writer.append(row);
        // Every line is on disk as soon as it is written.
        QFile file(path);
        // The writer is still open here, so the row can be read only if append has already pushed
        // it out. Text mode turns CRLF line ends into LF on platforms that use them, which keeps
        // the split below valid.
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        file.close();
        // Three pieces mean a header, one row and the empty text after the final line break. That
        // break matters because the next append starts directly after it.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), manifestHeader());
        // toleranceSeconds was not set above, so the 0 between delta 5 and image id 7 is the
        // default of ManifestRow.
        QVERIFY(lines.at(1).startsWith("1,\"X\",0,\"2024-01-01T00:00:00Z\",\"2024-01-01T00:00:05Z\",5,0,7,"));
        writer.close();
        writer.append(row); // nothing after close
        // The file object was closed above, so reopening reads from the start. The count is still
        // three: an append after close is ignored and neither fails nor reopens the file.
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromUtf8(file.readAll()).split('\n').size(), 3);
    }

    void sessionRecord()
    {
        // Only the settings that matter here are assigned. The remaining values checked below,
        // such as width 1024, 25 fps, CRF 18 and the overlay positions, are the defaults of
        // AcquisitionSettings, so changing a default also changes this test.
        AcquisitionSettings settings;
        settings.startUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        settings.endUtc = QDateTime(QDate(2024, 1, 1), QTime(1, 0), Qt::UTC);
        settings.cadenceSeconds = 120;
        settings.maxTimeErrorSeconds = 40;
        settings.keepFrames = false;
        settings.scaleOverlay = true;
        SourceRecord probed;
        probed.source.sourceId = 4;
        probed.source.nickname = "LASCO C2";
        probed.source.path = "SOHO/LASCO/C2/white-light";
        probed.archiveName = "LASCO_C2_20240101_000000";
        probed.timingProfile = "DEFAULT";
        // The counters differ from one another (5, 4, 2, 1), so a record that swaps two of them
        // fails.
        probed.toleranceSeconds = 40;
        probed.acceptedFrames = 5;
        probed.timestampedVideoFrames = 4;
        probed.duplicateRequests = 2;
        probed.rejectedTimeRequests = 1;
        probed.preflightMode = "quick-probe";
        probed.preflightUniqueFrames = 10;
        probed.medianSeconds = 720;
        probed.minSeconds = 700;
        probed.maxSeconds = 1440;
        // Identical to the first source except for the mode. This isolates preflightUsed, which is
        // derived from the mode: true for quick-probe, false for fallback.
        SourceRecord fallback = probed;
        fallback.preflightMode = "fallback";
        SessionRecordContext context;
        context.apiBase = "http://127.0.0.1:1";
        context.preflightParallelRequests = 3;
        context.preflightProbeSeconds = 7200;
        context.completedUtc = QDateTime(QDate(2024, 2, 2), QTime(3, 4, 5), Qt::UTC);

        const QJsonObject record = sessionRecordObject(settings, { probed, fallback }, true, context);
        QCOMPARE(record.value("application").toString(), QStringLiteral("Zel"));
        QCOMPARE(record.value("formatVersion").toInt(), 1);
        QCOMPARE(record.value("apiBase").toString(), context.apiBase);
        QCOMPARE(record.value("startUtc").toString(), QStringLiteral("2024-01-01T00:00:00Z"));
        QCOMPARE(record.value("endUtc").toString(), QStringLiteral("2024-01-01T01:00:00Z"));
        QCOMPARE(record.value("cadenceSeconds").toInt(), 120);
        QCOMPARE(record.value("maxTimeErrorSeconds").toInt(), 40);
        QCOMPARE(record.value("useSourceTimingProfiles").toBool(), true);
        QCOMPARE(record.value("imageWidth").toInt(), 1024);
        QCOMPARE(record.value("videoFps").toInt(), 25);
        QCOMPARE(record.value("videoCrf").toInt(), 18);
        QCOMPARE(record.value("keepFrames").toBool(), false);
        QCOMPARE(record.value("createVideos").toBool(), true);
        QCOMPARE(record.value("timestampOverlay").toBool(), true);
        QCOMPARE(record.value("sourceOverlay").toBool(), true);
        QCOMPARE(record.value("sourceOverlayPosition").toString(), QStringLiteral("bottom-right"));
        QCOMPARE(record.value("scaleOverlay").toBool(), true);
        QCOMPARE(record.value("scaleOverlayPosition").toString(), QStringLiteral("top-right"));
        QCOMPARE(record.value("scaleBasis").toString(),
            QStringLiteral("Helioviewer rsun + IAU nominal solar radius 695700 km"));
        QCOMPARE(record.value("preflightParallelRequests").toInt(), 3);
        QCOMPARE(record.value("timestampTimeBasis").toString(), QStringLiteral("Helioviewer actual UTC"));
        QCOMPARE(record.value("timestampedVideoFramesDirectory").toString(), QStringLiteral("video_frames"));
        QCOMPARE(record.value("canceled").toBool(), true);
        QCOMPARE(record.value("completedUtc").toString(), QStringLiteral("2024-02-02T03:04:05Z"));
        QCOMPARE(record.value("videoFormat").toString(), QStringLiteral("mp4"));
        // Members that belong to one choice are left out entirely when it is not taken. An mp4
        // session has no gifMaxWidth, and one without a difference video has no differenceStep.
        QVERIFY(!record.contains("gifMaxWidth"));
        QCOMPARE(record.value("differenceVideo").toString(), QStringLiteral("none"));
        QVERIFY(!record.contains("differenceStep"));
        QCOMPARE(record.value("rotationLaw").toString(), QStringLiteral("howard"));
        // The 27 members checked above plus sources make 28. The count catches a member added
        // without a check here.
        QCOMPARE(record.size(), 28);

        const QJsonArray sources = record.value("sources").toArray();
        QCOMPARE(sources.size(), 2);
        const QJsonObject first = sources.at(0).toObject();
        // Eighteen members also means that differenceVideoFile is absent, since this session makes
        // no difference video.
        QCOMPARE(first.size(), 18);
        QCOMPARE(first.value("sourceId").toInt(), 4);
        QCOMPARE(first.value("nickname").toString(), QStringLiteral("LASCO C2"));
        QCOMPARE(first.value("path").toString(), QStringLiteral("SOHO/LASCO/C2/white-light"));
        QCOMPARE(first.value("archiveName").toString(), QStringLiteral("LASCO_C2_20240101_000000"));
        QCOMPARE(first.value("videoFile").toString(), QStringLiteral("LASCO_C2_20240101_000000.mp4"));
        QCOMPARE(first.value("timingProfile").toString(), QStringLiteral("DEFAULT"));
        QCOMPARE(first.value("maxTimeErrorSeconds").toInt(), 40);
        QCOMPARE(first.value("acceptedFrames").toInt(), 5);
        QCOMPARE(first.value("timestampedVideoFrames").toInt(), 4);
        QCOMPARE(first.value("duplicateRequests").toInt(), 2);
        QCOMPARE(first.value("rejectedTimeRequests").toInt(), 1);
        QCOMPARE(first.value("preflightMode").toString(), QStringLiteral("quick-probe"));
        QCOMPARE(first.value("preflightUsed").toBool(), true);
        // This value comes from the session context, not from the source record, so it is shared
        // by the sources of a session.
        QCOMPARE(first.value("preflightProbeSeconds").toInt(), 7200);
        QCOMPARE(first.value("preflightUniqueFrames").toInt(), 10);
        QCOMPARE(first.value("effectiveCadenceMedianSeconds").toInt(), 720);
        QCOMPARE(first.value("effectiveCadenceMinSeconds").toInt(), 700);
        QCOMPARE(first.value("effectiveCadenceMaxSeconds").toInt(), 1440);
        QCOMPARE(sources.at(1).toObject().value("preflightUsed").toBool(), false);

        // Another format names its own video file and records its choice beside the unchanged members.
        AcquisitionSettings gif = settings;
        gif.videoFormat = VideoFormat::Gif;
        gif.gifMaxWidth = 640;
        const QJsonObject gifRecord = sessionRecordObject(gif, { probed }, false, context);
        QCOMPARE(gifRecord.value("videoFormat").toString(), QStringLiteral("gif"));
        QCOMPARE(gifRecord.value("gifMaxWidth").toInt(), 640);
        // The video name is the archive name plus the extension of the chosen format, so the
        // record must follow videoFormat and not assume mp4.
        QCOMPARE(gifRecord.value("sources").toArray().at(0).toObject().value("videoFile").toString(),
            QStringLiteral("LASCO_C2_20240101_000000.gif"));
        QVERIFY(!gifRecord.value("sources").toArray().at(0).toObject().contains("differenceVideoFile"));
        // Copied from the GIF settings, so the difference video must take both its _RD suffix and
        // the gif extension.
        AcquisitionSettings running = gif;
        running.differenceVideo = DifferenceMode::Running;
        running.differenceStep = 3;
        const QJsonObject runningRecord = sessionRecordObject(running, { probed }, false, context);
        QCOMPARE(runningRecord.value("differenceVideo").toString(), QStringLiteral("running"));
        QCOMPARE(runningRecord.value("differenceStep").toInt(), 3);
        QCOMPARE(runningRecord.value("sources").toArray().at(0).toObject().value("differenceVideoFile").toString(),
            QStringLiteral("LASCO_C2_20240101_000000_RD.gif"));
        AcquisitionSettings base = settings;
        base.differenceVideo = DifferenceMode::Base;
        base.rotationLaw = RotationLaw::Carrington;
        const QJsonObject baseRecord = sessionRecordObject(base, { probed }, false, context);
        // A base difference has no step, so the member stays out although a difference video is
        // made.
        QVERIFY(!baseRecord.contains("differenceStep"));
        QCOMPARE(baseRecord.value("rotationLaw").toString(), QStringLiteral("carrington"));
        QCOMPARE(baseRecord.value("sources").toArray().at(0).toObject().value("differenceVideoFile").toString(),
            QStringLiteral("LASCO_C2_20240101_000000_BD.mp4"));
        AcquisitionSettings webm = settings;
        webm.videoFormat = VideoFormat::WebM;
        QCOMPARE(sessionRecordObject(webm, { probed }, false, context)
                     .value("sources")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("videoFile")
                     .toString(),
            QStringLiteral("LASCO_C2_20240101_000000.webm"));

        QTemporaryDir dir;
        const QString path = dir.filePath("session.json");
        QVERIFY(writeJsonFile(path, record));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("\n    \"application\": \"Zel\"")); // indented form
        // Reading the file back must give an equal object, so nothing is lost or changed on the
        // way through the text.
        QCOMPARE(QJsonDocument::fromJson(bytes).object(), record);
        // Missing folders are not created; the call reports failure through its result, which
        // callers have to check.
        QVERIFY(!writeJsonFile(dir.filePath("missing/folder/session.json"), record));
    }

    void keepingOtherMembers_data()
    {
        QTest::addColumn<QJsonObject>("fresh");
        QTest::addColumn<QJsonObject>("previous");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonArray videos { QJsonObject { { "file", "S_GRID.mp4" } } };
        QTest::newRow("first write") << QJsonObject { { "canceled", true } } << QJsonObject {}
                                     << QJsonObject { { "canceled", true } };
        QTest::newRow("another tool's member stays")
            << QJsonObject { { "canceled", false } }
            << QJsonObject { { "canceled", true }, { "combinedVideos", videos } }
            << QJsonObject { { "canceled", false }, { "combinedVideos", videos } };
        QTest::newRow("the writer's own value wins")
            << QJsonObject { { "videoFps", 10 } } << QJsonObject { { "videoFps", 5 } }
            << QJsonObject { { "videoFps", 10 } };
        // gifMaxWidth is absent from the fresh record because the format is no longer GIF. Keeping
        // the old 480 would describe a setting that is not in force, so members the writer owns
        // conditionally are dropped, not carried over.
        QTest::newRow("an owned member left out goes")
            << QJsonObject { { "videoFormat", "mp4" } }
            << QJsonObject { { "videoFormat", "gif" }, { "gifMaxWidth", 480 } }
            << QJsonObject { { "videoFormat", "mp4" } };
        // Shows both rules at once: events is not the writer's own and survives, while
        // keepJp2Originals is a conditional member left out this time and goes.
        QTest::newRow("events listed earlier stay")
            << QJsonObject { { "canceled", false } }
            << QJsonObject { { "events", QJsonObject { { "file", "events.json" } } }, { "keepJp2Originals", true } }
            << QJsonObject { { "canceled", false }, { "events", QJsonObject { { "file", "events.json" } } } };
    }

    void keepingOtherMembers()
    {
        QFETCH(QJsonObject, fresh);
        QFETCH(QJsonObject, previous);
        QFETCH(QJsonObject, expected);
        // The leading :: is needed because this slot has the same name as the function under test.
        // Without it the lookup would stop at the slot, which takes no arguments. A new
        // conditional member must also be listed in conditionalSessionRecordMembers(), or an
        // outdated value would outlive it.
        QCOMPARE(::keepingOtherMembers(fresh, previous, conditionalSessionRecordMembers()), expected);
    }
};

// Runs the tests with a QCoreApplication and needs no display. The .moc include must follow
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSessionRecords)
#include "tst_sessionrecords.moc"
