// The ROI tool's scale metadata lookup with the real curl against the fake Helioviewer server.
#include "roi/RoiPrompt.h"
#include "roi/RoiScaleLookup.h"
#include "roi/RoiVideoDialog.h"
#include "roi/SessionLoader.h"
#include "support/FakeHelioviewerServer.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Same instant the folder-listing tests expect in the request date, 2024-01-01T00:00:00Z. It is in
// UTC, so the expectations do not depend on the time zone of the machine.
const QDateTime sessionStart(QDate(2024, 1, 1), QTime(0, 0, 0), Qt::UTC);

// One enabled region covering half the width and height of a frame. Run against both datasources
// it yields two videos, which is where the "Created 2 ROI video(s)" expectation comes from; its
// name R ends up in the video file name.
QByteArray roisJson()
{
    const QJsonObject roi { { "name", "R" }, { "x", 0.0 }, { "y", 0.0 }, { "width", 0.5 }, { "height", 0.5 },
        { "rotation", 0 }, { "enabled", true } };
    return QJsonDocument(QJsonObject { { "rois", QJsonArray { roi } } }).toJson();
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and each data row counts as
// a call of its own. The server, temporary folder, settings and message list are therefore fresh
// per row, and request counts start from zero.
class TestRoiScaleLookup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void returnsTheClosestImageMetadata();
    // Qt Test pairs this with the function of the same name without the _data suffix, so the two
    // have to be renamed together.
    void reportsWhyNoScaleWasFound_data();
    void reportsWhyNoScaleWasFound();
    void cutsOffALookupThatGetsNoAnswer();
    void takesStoredMetadataWithoutARequest();
    void asksOnceForAFolderListedSourceAtTheSessionStart();
    void asksAtTheFirstRecordedInstant();
    void asksAgainAfterAFailedLookup();

    void generationAsksOncePerDatasourcePerRun();
    void generationWithStoredScaleOrScaleOffMakesNoRequest_data();
    void generationWithStoredScaleOrScaleOffMakesNoRequest();
    void generationGoesOnAfterATimeOut();
    void scaleLineShowsTheStoredScale();

private:
    // Two datasources of two 64 x 64 frames each; withRows false leaves them to the folder listing.
    QString makeSession(bool withRows);
    // The returned pointer stays owned by m_dialog and is gone after the next openDialog() or
    // cleanup().
    RoiVideoDialog *openDialog(const QString &directory);
    void generate();
    QStringList logLines() const;

    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<FakeHelioviewerServer> m_server;
    QScopedPointer<RoiVideoDialog> m_dialog;
    // Watches the dialog currently held by m_dialog; openDialog() renews both together.
    QScopedPointer<QSignalSpy> m_log;
    QStringList m_messages;
};

void TestRoiScaleLookup::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_server.reset(new FakeHelioviewerServer);
    QVERIFY(m_server->listen());
    // Both series begin 600 seconds before the session start, so a lookup at that start falls
    // after the first image rather than on the edge of the data.
    m_server->addSourceWithCadence(10, QStringLiteral("AIA 171"), sessionStart.addSecs(-600), 60, 30);
    m_server->addSourceWithCadence(11, QStringLiteral("AIA 193"), sessionStart.addSecs(-600), 60, 30);
    // Has to follow listen(), because the server's address goes into the settings here. The lookup
    // then runs the real curl against the local server.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), TestEnvironment::portableCurl() },
        { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() },
        { QStringLiteral("network/apiBase"), m_server->baseUrl() } });
    m_messages.clear();
    // The folder lines of the completion box are checked by the generation tests.
    RoiPrompt::setMessageHook([this](RoiPrompt::Kind, const QString &, const QString &text) {
        // section() with 0, 0 keeps what comes before the first separator, or the whole text if
        // the separator is absent. That drops the temporary path, which differs from run to run,
        // and leaves a text that can be compared exactly.
        m_messages << text.section(QStringLiteral("\n\nThe videos are in:\n"), 0, 0);
    });
}

void TestRoiScaleLookup::cleanup()
{
    // The spy goes before the dialog it watches, and the server goes last so that it outlives the
    // dialog that may send it requests. The message hook and the timeout are static and would
    // otherwise leak into the next test; the hook also captures this object.
    m_log.reset();
    m_dialog.reset();
    RoiPrompt::setMessageHook({});
    RoiScaleLookup::setTimeoutForTesting(0);
    m_server.reset();
}

// Without rows the loader has only the PNG files to go by: no instants and no rsun, so a lookup is
// needed. With rows the frames carry an rsun of 1600.5. The fake server answers 1611.2 instead, so
// the value alone tells a test where the metadata came from.
QString TestRoiScaleLookup::makeSession(bool withRows)
{
    SessionFixture fixture(m_dir->filePath(QStringLiteral("session")));
    fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), 2, QSize(64, 64), withRows);
    fixture.addSourceWithFrames(11, QStringLiteral("AIA 193"), QStringLiteral("AIA_193"), 2, QSize(64, 64), withRows);
    fixture.writeText(QStringLiteral("rois.json"), roisJson());
    fixture.writeAll();
    return fixture.directory();
}

RoiVideoDialog *TestRoiScaleLookup::openDialog(const QString &directory)
{
    // The spy is attached after construction, so lines logged by the constructor would not be in
    // it. Ticking the box makes a run cover both datasources; a test that wants one has to untick
    // it again.
    m_dialog.reset(new RoiVideoDialog(directory));
    m_log.reset(new QSignalSpy(m_dialog.data(), &RoiVideoDialog::logMessage));
    m_dialog->findChild<QCheckBox *>("allSourcesCheck")->setChecked(true);
    m_dialog->show();
    return m_dialog.data();
}

void TestRoiScaleLookup::generate()
{
    // Emptied first, so that m_messages afterwards holds just the boxes of this run, even when a
    // test generates twice.
    m_messages.clear();
    // If the 120 seconds below run out, the macro records the failure and returns from this helper
    // alone; the calling test still carries on with its own checks.
    m_dialog->findChild<QPushButton *>("generateButton")->click();
    // The rendering goes on in the event loop; the run has ended when its renderer is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->findChild<QObject *>(QStringLiteral("roiVideoRenderer"))
            && !m_dialog->findChild<QObject *>(QStringLiteral("roiProgressDialog")),
        120000);
}

QStringList TestRoiScaleLookup::logLines() const
{
    QStringList lines;
    // qAsConst keeps the range loop from detaching, that is copying, the spy's list. The log text
    // is the signal's first argument.
    for (const QList<QVariant> &arguments : qAsConst(*m_log))
        lines << arguments.at(0).toString();
    return lines;
}

void TestRoiScaleLookup::returnsTheClosestImageMetadata()
{
    RoiScaleLookup lookup;
    QSignalSpy log(&lookup, &RoiScaleLookup::logMessage);
    // Filled beforehand so that the isEmpty() check below proves a successful lookup clears an old
    // error, not merely that it leaves the string alone.
    QString error = QStringLiteral("stale");
    const QJsonObject metadata = lookup.lookupScaleMetadata(10, sessionStart, &error);
    QCOMPARE(metadata.value("rsun").toDouble(), 1611.2);
    QCOMPARE(metadata.value("width").toDouble(), 4096.0);
    QVERIFY(error.isEmpty());
    QCOMPARE(m_server->requestCount("getClosestImage"), 1);
    // The instant goes out in UTC with a Z suffix and whole seconds.
    QCOMPARE(m_server->lastRequest().item("date"), QStringLiteral("2024-01-01T00:00:00Z"));
    QCOMPARE(m_server->lastRequest().item("sourceId"), QStringLiteral("10"));
    // The client's curl line reaches the tool's log.
    QCOMPARE(log.count(), 1);
    QVERIFY(log.at(0).at(0).toString().startsWith(QStringLiteral("curl: ")));
}

void TestRoiScaleLookup::reportsWhyNoScaleWasFound_data()
{
    // The values of a row must follow the order of these columns. The request count tells the two
    // kinds of failure apart: 0 means the arguments were refused before curl was started, 1 means
    // the server answered but the answer was of no use.
    QTest::addColumn<int>("sourceId");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("fault"); // "", "error", "norsun"
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("requests");
    QTest::newRow("negative source") << -1 << sessionStart << ""
                                     << "No valid source/time is available for scale lookup." << 0;
    QTest::newRow("no instant") << 10 << QDateTime() << ""
                                << "No valid source/time is available for scale lookup." << 0;
    QTest::newRow("service error object") << 10 << sessionStart << "error"
                                          << "getClosestImage: Response does not contain a valid image id/date." << 1;
    QTest::newRow("answer without rsun") << 12 << sessionStart << ""
                                         << "Helioviewer did not return usable rsun/width metadata." << 1;
}

void TestRoiScaleLookup::reportsWhyNoScaleWasFound()
{
    QFETCH(int, sourceId);
    QFETCH(QDateTime, instant);
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(int, requests);
    // Source 12 is registered for every row, though just the last one asks for it. Its NaN rsun
    // gives an answer that has a valid image but no usable scale, unlike the error object, which
    // has no image at all.
    FakeImageGeometry noRsun;
    noRsun.rsun = std::nan("");
    m_server->addSourceWithCadence(12, QStringLiteral("LASCO C2"), sessionStart, 60, 3, noRsun);
    if (fault == QLatin1String("error"))
        m_server->setFault(QStringLiteral("getClosestImage"),
            FakeResponse::json(
                R"({"error":"No data of the requested type (AIA 171) are currently available.","errno":10})"));

    RoiScaleLookup lookup;
    QString text;
    const QJsonObject metadata = lookup.lookupScaleMetadata(sourceId, instant, &text);
    QCOMPARE(text, error);
    QCOMPARE(m_server->requestCount("getClosestImage"), requests);
    // Checks for rsun and not for an empty object, since an answer without a usable scale may
    // still carry other fields.
    QVERIFY(!metadata.contains(QStringLiteral("rsun")));
}

void TestRoiScaleLookup::cutsOffALookupThatGetsNoAnswer()
{
    m_server->setNeverAnswer(QStringLiteral("getClosestImage"));
    // Shortens the wait to 800 ms. Passing 0 at the end brings back the default of 45000 ms, which
    // cleanup() relies on as well.
    RoiScaleLookup::setTimeoutForTesting(800);
    QCOMPARE(RoiScaleLookup::timeoutMilliseconds(), 800);
    RoiScaleLookup lookup;
    QString error;
    const QJsonObject metadata = lookup.lookupScaleMetadata(10, sessionStart, &error);
    QVERIFY(metadata.isEmpty());
    QCOMPARE(error, QStringLiteral("Helioviewer metadata lookup timed out."));
    // The request did arrive, so the time ran out while waiting for the answer and not before
    // anything was sent.
    QCOMPARE(m_server->requestCount("getClosestImage"), 1);
    RoiScaleLookup::setTimeoutForTesting(0);
    QCOMPARE(RoiScaleLookup::timeoutMilliseconds(), 45000);
}

void TestRoiScaleLookup::takesStoredMetadataWithoutARequest()
{
    LoadedSession session;
    QVERIFY(Roi::readSessionFolder(makeSession(true), &session));
    RoiScaleLookup lookup;
    QSignalSpy started(&lookup, &RoiScaleLookup::lookupStarted);
    // A reference is needed: scaleMetadataFor() stores its result in the source's scaleMetadata,
    // and a copy would hide that from the session.
    SessionSource &source = session.sources[0];
    const QJsonObject metadata = lookup.scaleMetadataFor(source, session.directory);
    QCOMPARE(metadata, source.frames.at(0).metadata);
    QCOMPARE(source.scaleMetadata, metadata);
    QCOMPARE(metadata.value("rsun").toDouble(), 1600.5);
    QCOMPARE(started.count(), 0);
    // Without an argument requestCount() covers all endpoints, so this rules out other requests
    // too.
    QCOMPARE(m_server->requestCount(), 0);
}

void TestRoiScaleLookup::asksOnceForAFolderListedSourceAtTheSessionStart()
{
    LoadedSession session;
    QVERIFY(Roi::readSessionFolder(makeSession(false), &session));
    RoiScaleLookup lookup;
    QSignalSpy started(&lookup, &RoiScaleLookup::lookupStarted);
    // The second source is used so that the expected nickname and id, AIA 193 and 11, cannot come
    // from simply taking the first entry.
    SessionSource &source = session.sources[1];
    QVERIFY(lookup.scaleMetadataFor(source, session.directory).value("rsun").toDouble() > 0);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("AIA 193"));
    QCOMPARE(m_server->requestCount("getClosestImage"), 1);
    QCOMPARE(m_server->lastRequest().item("date"), QStringLiteral("2024-01-01T00:00:00Z"));
    QCOMPARE(m_server->lastRequest().item("sourceId"), QStringLiteral("11"));
    // The cache answers from now on.
    lookup.scaleMetadataFor(source, session.directory);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestRoiScaleLookup::asksAtTheFirstRecordedInstant()
{
    SessionFixture fixture(m_dir->filePath(QStringLiteral("rows")));
    fixture.addSourceEntry(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"));
    // Manifest rows with instants but without the scale columns.
    for (int i = 0; i < 2; ++i) {
        // Row 0 has an empty ActualUTC and row 1 has 00:07. The lookup must skip the frame without
        // an instant and ask at 00:07, instead of falling back to the session start.
        fixture.addManifestRow({ { "SourceId", "10" }, { "Status", "OK" },
            { "File", fixture.writeFrame(QStringLiteral("AIA_171"), i, QSize(32, 32)) },
            { "ActualUTC", i == 0 ? QString() : QStringLiteral("2024-01-01T00:07:00Z") } });
    }
    fixture.writeAll();
    LoadedSession session;
    QVERIFY(Roi::readSessionFolder(fixture.directory(), &session));
    QCOMPARE(RoiScaleLookup::lookupInstant(session.sources.at(0), session.directory),
        QDateTime(QDate(2024, 1, 1), QTime(0, 7, 0), Qt::UTC));
    RoiScaleLookup lookup;
    lookup.scaleMetadataFor(session.sources[0], session.directory);
    QCOMPARE(m_server->lastRequest().item("date"), QStringLiteral("2024-01-01T00:07:00Z"));

    // Neither an instant nor a readable startUtc: no request, only the warning.
    SessionSource bare = session.sources.at(0);
    // The copy was taken after a successful lookup and would be answered from its stored metadata,
    // so that is cleared first. With the frame times gone as well and a folder that does not
    // exist, no instant is left to ask with.
    bare.scaleMetadata = QJsonObject();
    for (SessionFrame &frame : bare.frames)
        frame.actualUtc = QDateTime();
    // Created after the first lookup, so that lookup's curl line is not counted and the warning is
    // the single entry.
    QSignalSpy log(&lookup, &RoiScaleLookup::logMessage);
    lookup.scaleMetadataFor(bare, m_dir->filePath(QStringLiteral("nowhere")));
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(),
        QStringLiteral("WARNING scale metadata AIA 171: No valid source/time is available for scale lookup."));
}

void TestRoiScaleLookup::asksAgainAfterAFailedLookup()
{
    LoadedSession session;
    QVERIFY(Roi::readSessionFolder(makeSession(false), &session));
    // The last argument limits the fault to one request; the next one gets the regular answer.
    // That lets the second call succeed without changing the server.
    m_server->setFault(
        QStringLiteral("getClosestImage"), FakeResponse::json(R"({"error":"Database down","errno":3})"), 1);
    RoiScaleLookup lookup;
    QSignalSpy log(&lookup, &RoiScaleLookup::logMessage);
    SessionSource &source = session.sources[0];
    QVERIFY(lookup.scaleMetadataFor(source, session.directory).value("rsun").isUndefined());
    // The last entry is taken because the client's curl line is logged before the warning.
    QCOMPARE(log.last().at(0).toString(),
        QStringLiteral(
            "WARNING scale metadata AIA 171: getClosestImage: Response does not contain a valid image id/date."));
    // The unusable answer is kept but not trusted.
    QVERIFY(lookup.scaleMetadataFor(source, session.directory).value("rsun").toDouble() > 0);
    // Metadata counts as cached just when it is usable, so a passing failure does not block the
    // scale for the rest of the session.
    QCOMPARE(m_server->requestCount("getClosestImage"), 2);
}

void TestRoiScaleLookup::generationAsksOncePerDatasourcePerRun()
{
    openDialog(makeSession(false));
    auto *status = m_dialog->findChild<QLabel *>("statusLabel");
    QStringList statusDuringRequests;
    // Reads the label at the moment a request arrives. This proves the status text is set before
    // the wait begins, when the user needs it, and not afterwards.
    connect(m_server.data(), &FakeHelioviewerServer::requestReceived, this,
        [&](const FakeRequest &) { statusDuringRequests << status->text(); });

    generate();
    QCOMPARE(m_messages,
        QStringList { QStringLiteral("Created 2 ROI video(s).\n\nOriginal PNG frames were not modified.") });
    QCOMPARE(m_server->requestCount("getClosestImage"), 2);
    // Requests follow the order of the sources, one for each, even though a datasource has two
    // frames.
    const QVector<FakeRequest> requests = m_server->requests("getClosestImage");
    QCOMPARE(requests.at(0).item("sourceId"), QStringLiteral("10"));
    QCOMPARE(requests.at(1).item("sourceId"), QStringLiteral("11"));
    for (const FakeRequest &request : requests)
        QCOMPARE(request.item("date"), QStringLiteral("2024-01-01T00:00:00Z"));
    QCOMPARE(statusDuringRequests,
        (QStringList { "Looking up scale metadata for AIA 171...", "Looking up scale metadata for AIA 193..." }));
    // The result is written to the dialog's own sources and not to a copy made for the run, which
    // is what makes the second run free of requests.
    QCOMPARE(m_dialog->sources().at(0).scaleMetadata.value("rsun").toDouble(), 1611.2);

    // The dialog keeps what it found: a second run asks nothing.
    generate();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_server->requestCount("getClosestImage"), 2);
    // The scale line reads only what the session stored.
    QCOMPARE(m_dialog->findChild<QLabel *>("scaleInfoLabel")->text(),
        QStringLiteral(
            "Scale: metadata not stored in this session; Zel will query Helioviewer once per datasource when needed."));
}

void TestRoiScaleLookup::generationWithStoredScaleOrScaleOffMakesNoRequest_data()
{
    // Two separate reasons for staying offline: in the first row the scale is drawn from stored
    // values, in the second nothing is stored but the scale is not wanted.
    QTest::addColumn<bool>("withRows");
    QTest::addColumn<bool>("scale");
    QTest::newRow("manifest carries rsun and width") << true << true;
    QTest::newRow("scale overlay off") << false << false;
}

void TestRoiScaleLookup::generationWithStoredScaleOrScaleOffMakesNoRequest()
{
    QFETCH(bool, withRows);
    QFETCH(bool, scale);
    openDialog(makeSession(withRows));
    m_dialog->findChild<QCheckBox *>("scaleCheck")->setChecked(scale);
    generate();
    QCOMPARE(m_messages,
        QStringList { QStringLiteral("Created 2 ROI video(s).\n\nOriginal PNG frames were not modified.") });
    QCOMPARE(m_server->requestCount(), 0);
    // With the scale off, the missing metadata must not be reported either, so a warning in the
    // log fails the test.
    for (const QString &line : logLines())
        QVERIFY2(!line.startsWith(QStringLiteral("WARNING")), qPrintable(line));
}

void TestRoiScaleLookup::generationGoesOnAfterATimeOut()
{
    m_server->setNeverAnswer(QStringLiteral("getClosestImage"));
    RoiScaleLookup::setTimeoutForTesting(800);
    openDialog(makeSession(false));
    // Leaves just the current datasource, AIA 171, so the run waits through a single 800 ms
    // time-out and creates one video.
    m_dialog->findChild<QCheckBox *>("allSourcesCheck")->setChecked(false);
    generate();
    QCOMPARE(m_messages,
        QStringList { QStringLiteral("Created 1 ROI video(s).\n\nOriginal PNG frames were not modified.") });
    QVERIFY(
        logLines().contains(QStringLiteral("WARNING scale metadata AIA 171: Helioviewer metadata lookup timed out.")));
    QCOMPARE(
        m_dialog->findChild<QLabel *>("statusLabel")->text(), QStringLiteral("Completed: 1 ROI video(s) created."));
    // The name is made of the source folder, the region number with two digits and the region
    // name. A failed lookup costs the scale, not the video.
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("session/AIA_171/AIA_171__ROI_01_R.mp4"))));
}

void TestRoiScaleLookup::scaleLineShowsTheStoredScale()
{
    SessionFixture fixture(m_dir->filePath(QStringLiteral("label")));
    fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), 2, QSize(64, 64));
    // Together with the extra row below this gives the three states of the label: a stored scale,
    // a frame whose rsun of 0 counts as not stored, and a source with nothing to measure.
    fixture.addSourceEntry(11, QStringLiteral("AIA 193"), QStringLiteral("AIA_193")); // no originals
    // A third frame whose row stores rsun 0.
    fixture.addManifestRow({ { "SourceId", "10" }, { "Status", "OK" },
        { "File", fixture.writeFrame(QStringLiteral("AIA_171"), 2, QSize(64, 64)) }, { "SourceWidth", "4096" },
        { "RSun", "0" } });
    fixture.writeAll();
    openDialog(fixture.directory());
    // In numbers: 695700 / 1600.5 is about 434.68 km per source pixel, and one PNG pixel spans
    // 4096 / 64 = 64 of those, which gives 27819.3.
    auto *label = m_dialog->findChild<QLabel *>("scaleInfoLabel");
    // 695700 / 1600.5 x 4096 / 64
    QCOMPARE(label->text(), QStringLiteral("Projected scale: 27819.3 km/pixel at the captured PNG resolution."));
    // Index 2 is the added frame with rsun 0. The label follows the frame shown, so it can change
    // within one source.
    m_dialog->findChild<QSlider *>("frameSlider")->setValue(2);
    QCOMPARE(label->text(),
        QStringLiteral(
            "Scale: metadata not stored in this session; Zel will query Helioviewer once per datasource when needed."));
    m_dialog->findChild<QComboBox *>("sourceCombo")->setCurrentIndex(1);
    QCOMPARE(label->text(), QStringLiteral("Scale: --"));
    // Browsing frames and sources sends no request; lookups are left to a generation run.
    QCOMPARE(m_server->requestCount(), 0);
}

// The class is declared in a source file, not a header, so its moc output has to be included below
// for the Q_OBJECT code to be linked.
QTEST_MAIN(TestRoiScaleLookup)
#include "tst_roiscalelookup.moc"
