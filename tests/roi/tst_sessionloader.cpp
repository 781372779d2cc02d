/*
 * Tests how a session folder becomes datasources and frames, first through readSessionFolder()
 * alone, then through RoiVideoDialog, whose widgets are found by object name. A test builds a
 * folder with SessionFixture, loads it and compares the resulting structures or widget texts.
 * Where entries or manifest rows are added, the fixture's write call comes after them and before
 * the load that should see them. The temporary directory, the collected messages and the prompt
 * hooks are shared state, which init() and cleanup() renew around each test function and each data
 * row.
 */
#include "roi/RoiPrompt.h"
#include "roi/RoiVideoDialog.h"
#include "roi/SessionLoader.h"
#include "support/SessionFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace Roi;

namespace {

// The lookup goes through the whole widget tree by object name and gives null for an unknown one.
// Callers use the result at once, so the dialog's object names are part of what these tests rely
// on.
QLabel *label(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLabel *>(name);
}

// Collects the entries in index order, so that one comparison with a list covers their number,
// order and wording.
QStringList comboTexts(QWidget *dialog)
{
    auto *combo = dialog->findChild<QComboBox *>("sourceCombo");
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row with init() before it
// and cleanup() after it.
class TestSessionLoader : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The folder reader without a window
    void loadsFramesFromManifestInManifestOrder();
    void rejectsUnreadableOrInvalidRecords_data();
    void rejectsUnreadableOrInvalidRecords();
    void skipsUnusableSourceEntries();
    void listsFolderWhenManifestIsMissing();
    void listsFolderWhenAllManifestRowsAreMissing();
    void dropsManifestFilesOutsideTheSession_data();
    void dropsManifestFilesOutsideTheSession();
    void ignoresNonOkRowsEvenWithAFile();
    void linksLeadingOutsideAreRefused_data();
    void linksLeadingOutsideAreRefused();

    // The dialog
    void opensFolderOfSessionJsonPath();
    void marksACanceledSession();
    void asksForSessionWithoutUsablePath();
    void showsLoadErrorInStatusAtConstruction();
    void loadsSessionWithDeletedOriginals();
    void comboTextsCarryFrameCounts();
    void restoresAndClampsOutputControls_data();
    void restoresAndClampsOutputControls();
    void failedBrowseKeepsPreviousSession();
    void browseStartsAtOutputRootAndCancelDoesNothing();
    void framesWithoutInstantShowTheirFileName();

private:
    // Builds a path below the current temporary directory without creating anything. Names have to
    // differ only within one test, because the next one gets another directory.
    QString freshPath(const QString &name) const { return m_dir->filePath(name); }
    // Held by pointer because a QTemporaryDir cannot be assigned: a new directory means a new
    // object, and deleting the old object removes its folder with all its contents.
    QScopedPointer<QTemporaryDir> m_dir;
    // Kind and text of each message in the order shown. The title is not kept, since the hook
    // checks it on arrival.
    QList<QPair<RoiPrompt::Kind, QString>> m_messages;
};

void TestSessionLoader::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_messages.clear();
    // The hook takes the place of a message box, so that no test waits for a click. QCOMPARE
    // leaves the lambda when the title differs, and such a message is then not recorded either.
    RoiPrompt::setMessageHook([this](RoiPrompt::Kind kind, const QString &title, const QString &text) {
        QCOMPARE(title, QStringLiteral("ROI video"));
        m_messages.append({ kind, text });
    });
}

void TestSessionLoader::cleanup()
{
    // Both hooks outlive the test function unless they are replaced here. Several directory hooks
    // capture local variables by reference, and those are gone once the test has returned.
    RoiPrompt::setMessageHook({});
    RoiPrompt::setDirectoryHook({});
}

void TestSessionLoader::loadsFramesFromManifestInManifestOrder()
{
    SessionFixture fixture(freshPath("s1"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA_171_20240101_000000", 3, QSize(16, 16));
    fixture.addSourceWithFrames(11, "LASCO C2", "LASCO_C2_20240101_000000", 2, QSize(16, 8));
    fixture.writeAll();

    LoadedSession session;
    QString error;
    // The added "/./" shows that the stored directory is the cleaned path and not the text passed
    // in.
    QVERIFY2(readSessionFolder(fixture.directory() + "/./", &session, &error), qPrintable(error));
    QCOMPARE(session.directory, fixture.directory());
    QCOMPARE(session.sources.size(), 2);
    const SessionSource &aia = session.sources.at(0);
    QCOMPARE(aia.sourceId, 10);
    QCOMPARE(aia.nickname, QStringLiteral("AIA 171"));
    QCOMPARE(aia.folder, fixture.filePath("AIA_171_20240101_000000"));
    QCOMPARE(aia.frames.size(), 3);
    QCOMPARE(aia.frames.at(2).file, fixture.filePath("AIA_171_20240101_000000/frame_000002.png"));
    // Frames of the fixture are one minute apart, so index 1 is 1 * 60 seconds after the first
    // instant.
    QCOMPARE(aia.frames.at(1).actualUtc, SessionFixture::firstInstant().addSecs(60));
    // The PNG is 16 pixels wide, so the 4096 can come only from the manifest row and not from the
    // image.
    QCOMPARE(aia.frames.at(0).metadata.value("width").toDouble(), 4096.0);
    QVERIFY(aia.scaleMetadata.isEmpty());
    QCOMPARE(session.sources.at(1).frames.size(), 2);
}

void TestSessionLoader::rejectsUnreadableOrInvalidRecords_data()
{
    // The message column is a prefix. A text ending in ": " is followed by the JSON parser's own
    // words, which the table does not spell out.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("writeRecord");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << false
                             << "The selected directory does not contain a readable session.json.";
    QTest::newRow("broken json") << QByteArray("{\"sources\": [") << true << "Invalid session.json: ";
    // An array is valid JSON, so the parser has nothing to report and its text reads "no error
    // occurred". The record is still refused because its top level is not an object.
    QTest::newRow("array") << QByteArray("[1, 2]") << true << "Invalid session.json: no error occurred";
    QTest::newRow("no sources") << QByteArray("{\"videoFps\": 25}") << true
                                << "No datasource folders were found in this session.";
}

void TestSessionLoader::rejectsUnreadableOrInvalidRecords()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, writeRecord);
    QFETCH(QString, message);
    SessionFixture fixture(freshPath("bad"));
    if (writeRecord)
        fixture.writeText("session.json", record);
    LoadedSession session;
    // A marker to show that a failed read leaves the caller's session as it was. The dialog test
    // for a failed browse expects the same of the widgets.
    session.directory = "untouched";
    QString error;
    QVERIFY(!readSessionFolder(fixture.directory(), &session, &error));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // A message that ends in a colon has to be followed by a reason, so the prefix alone is not
    // enough.
    if (message.endsWith(": "))
        QVERIFY(error.size() > message.size());
    QCOMPARE(session.directory, QStringLiteral("untouched"));
}

void TestSessionLoader::skipsUnusableSourceEntries()
{
    SessionFixture fixture(freshPath("entries"));
    // Each entry breaks a different rule: not an object, no sourceId, a negative sourceId, an
    // empty archive name. One bad entry must not stop the reader from going on to the next.
    fixture.addRawSourceEntry(QJsonValue(42));
    fixture.addRawSourceEntry(QJsonObject { { "nickname", "no id" }, { "archiveName", "A" } });
    fixture.addRawSourceEntry(QJsonObject { { "sourceId", -3 }, { "archiveName", "A" } });
    fixture.addSourceEntry(1, "empty archive", "");
    // An archive name has to be a single folder name. Both kinds of slash are refused on every
    // platform, and so are the two dot names, which would lead to the session folder itself or its
    // parent.
    for (const char *name : { "../elsewhere", "A/B", "A\\B", ".", ".." })
        fixture.addSourceEntry(2, "path", name);
    // Folder A really holds a frame, so the entries naming it are skipped for their own defects
    // and not because nothing was found on disk.
    fixture.writeFrame("A", 0, QSize(4, 4));
    fixture.writeSessionJson();

    LoadedSession session;
    QString error;
    QVERIFY(!readSessionFolder(fixture.directory(), &session, &error));
    QCOMPARE(error, QStringLiteral("No datasource folders were found in this session."));

    // One good entry among them is the only one listed; its folder need not exist.
    fixture.addSourceEntry(0, "Zero", "Zero_20240101_000000");
    fixture.writeSessionJson();
    QVERIFY(readSessionFolder(fixture.directory(), &session, &error));
    QCOMPARE(session.sources.size(), 1);
    // Zero is a valid id and the lowest one accepted. The entry without an id is not mistaken for
    // it, or the list would hold two datasources.
    QCOMPARE(session.sources.at(0).sourceId, 0);
    QVERIFY(session.sources.at(0).frames.isEmpty());
}

void TestSessionLoader::listsFolderWhenManifestIsMissing()
{
    SessionFixture fixture(freshPath("nomanifest"));
    fixture.addSourceWithFrames(5, "EIT 195", "EIT", 3, QSize(8, 8), false);
    // Three near misses for the listing: the right prefix with the wrong extension, the right
    // extension with the wrong name, and a directory whose name fits completely. None of them may
    // count as a frame.
    fixture.writeText("EIT/frame_notes.txt", "not a frame");
    fixture.writeText("EIT/other.png", "not a frame name");
    QDir(fixture.directory()).mkpath("EIT/frame_dir.png");
    fixture.writeSessionJson();

    LoadedSession session;
    QVERIFY(readSessionFolder(fixture.directory(), &session));
    const QVector<SessionFrame> &frames = session.sources.at(0).frames;
    QCOMPARE(frames.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The number is padded to six digits, so i = 2 gives frame_000002.png. A listing knows
        // nothing but the file, hence no instant and no metadata.
        QCOMPARE(frames.at(i).file, fixture.filePath(QStringLiteral("EIT/frame_%1.png").arg(i, 6, 10, QChar('0'))));
        QVERIFY(!frames.at(i).actualUtc.isValid());
        QVERIFY(frames.at(i).metadata.isEmpty());
    }
}

void TestSessionLoader::listsFolderWhenAllManifestRowsAreMissing()
{
    SessionFixture fixture(freshPath("gone"));
    fixture.addSourceEntry(5, "EIT 195", "EIT");
    // Rows 7 and 8 name files that are never written, while frames 0 and 1 exist without a row.
    // The reader therefore has a manifest with OK rows and still has to fall back to the folder.
    fixture.addOkRow(5, "EIT 195", "EIT/frame_000007.png", SessionFixture::firstInstant());
    fixture.addOkRow(5, "EIT 195", "EIT/frame_000008.png", SessionFixture::firstInstant());
    // Written in reverse order, so that frame 0 coming first shows sorting by name and not by time
    // of creation.
    fixture.writeFrame("EIT", 1, QSize(8, 8));
    fixture.writeFrame("EIT", 0, QSize(8, 8));
    fixture.writeAll();

    LoadedSession session;
    QVERIFY(readSessionFolder(fixture.directory(), &session));
    const QVector<SessionFrame> &frames = session.sources.at(0).frames;
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).file, fixture.filePath("EIT/frame_000000.png"));
    QVERIFY(!frames.at(0).actualUtc.isValid());

    // One surviving row is enough: no listing then.
    fixture.addOkRow(5, "EIT 195", "EIT/frame_000001.png", SessionFixture::firstInstant());
    fixture.writeManifest();
    QVERIFY(readSessionFolder(fixture.directory(), &session));
    // Looked up through the session again, because the frames reference above points into the
    // result that the second read has replaced. The folder holds two PNGs, but only the one with a
    // row counts; a listing would have given both.
    QCOMPARE(session.sources.at(0).frames.size(), 1);
    QCOMPARE(session.sources.at(0).frames.at(0).file, fixture.filePath("EIT/frame_000001.png"));
    QVERIFY(session.sources.at(0).frames.at(0).actualUtc.isValid());
}

void TestSessionLoader::dropsManifestFilesOutsideTheSession_data()
{
    // The names between @ signs are filled in by the test. This table is built before init() has
    // made the directory for a row, so the real paths are not known here.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("kept");
    QTest::newRow("relative inside") << "EIT/frame_000000.png" << true;
    // Steps out of EIT and back in, which resolves to EIT/frame_000000.png. What counts is where
    // the path ends, not whether it contains dots.
    QTest::newRow("relative with harmless dots") << "EIT/../EIT/./frame_000000.png" << true;
    QTest::newRow("absolute inside") << "@session@/EIT/frame_000000.png" << true;
    QTest::newRow("climbing out") << "../outside/frame_000000.png" << false;
    QTest::newRow("absolute elsewhere") << "@outside@/frame_000000.png" << false;
    // Becomes a path starting with ".../session-evil", which also starts with the text
    // ".../session". The comparison has to respect the folder boundary, since a plain prefix check
    // would let this one in.
    QTest::newRow("sibling with common prefix") << "@session@-evil/frame_000000.png" << false;
    QTest::newRow("the session folder itself") << "." << false;
    // Lies inside the session and exists, but is a directory, so being inside is not sufficient to
    // be a frame.
    QTest::newRow("a folder inside") << "EIT" << false;
}

void TestSessionLoader::dropsManifestFilesOutsideTheSession()
{
    QFETCH(QString, file);
    QFETCH(bool, kept);
    SessionFixture outside(freshPath("outside"));
    // The frames in both neighbouring folders really exist, so their rows are dropped for where
    // they lie and not because the file is missing.
    outside.writeFrame(".", 0, QSize(8, 8));
    SessionFixture evil(freshPath("session-evil"));
    evil.writeFrame(".", 0, QSize(8, 8));

    SessionFixture fixture(freshPath("session"));
    fixture.addSourceEntry(5, "EIT 195", "EIT");
    file.replace("@session@", fixture.directory()).replace("@outside@", outside.directory());
    fixture.addOkRow(5, "EIT 195", file, SessionFixture::firstInstant());
    fixture.writeFrame("EIT", 0, QSize(8, 8));
    // An image whose name does not fit a frame. The listing has to pass over it, or the count
    // below would be 2 for the dropped rows.
    QFile::copy(outside.filePath("frame_000000.png"), fixture.filePath("EIT/decoy.png"));
    fixture.writeAll();

    LoadedSession session;
    QVERIFY(readSessionFolder(fixture.directory(), &session));
    const QVector<SessionFrame> &frames = session.sources.at(0).frames;
    QCOMPARE(frames.size(), 1);
    // A dropped row leaves the listing, which finds the same frame without an instant.
    QCOMPARE(frames.at(0).file, fixture.filePath("EIT/frame_000000.png"));
    // Row and listing lead to the same file, so the instant is what tells them apart: valid when
    // the row was used, invalid when the frame came from the folder.
    QCOMPARE(frames.at(0).actualUtc.isValid(), kept);
}

void TestSessionLoader::linksLeadingOutsideAreRefused_data()
{
    QTest::addColumn<QString>("link"); // which part of the session is a link
    QTest::addColumn<bool>("outside"); // where the link leads
    QTest::newRow("datasource folder, outside") << "folder" << true;
    QTest::newRow("datasource folder, inside") << "folder" << false;
    QTest::newRow("manifest frame, outside") << "manifest frame" << true;
    QTest::newRow("manifest frame, inside") << "manifest frame" << false;
    QTest::newRow("listed frame, outside") << "listed frame" << true;
    QTest::newRow("listed frame, inside") << "listed frame" << false;
    // The second value has no effect in this row. The test makes its own link to the whole session
    // and does not count it as refused.
    QTest::newRow("session folder itself") << "session" << true;
}

void TestSessionLoader::linksLeadingOutsideAreRefused()
{
    QFETCH(QString, link);
    QFETCH(bool, outside);
    // Where a link may lead: a folder with a frame outside the session, and one inside it.
    SessionFixture elsewhere(freshPath("elsewhere"));
    elsewhere.writeFrame("EIT", 0, QSize(8, 8));
    SessionFixture fixture(freshPath("session"));
    fixture.writeFrame("spare", 0, QSize(8, 8));
    // The link leads either to elsewhere/EIT or to spare inside the session. Both hold a
    // frame_000000.png, so the two rows of a pair differ only in which side of the boundary the
    // target is on.
    const QString target = outside ? elsewhere.directory() : fixture.directory();
    fixture.addSourceEntry(5, "EIT 195", "EIT");
    // This second datasource contains no link and has to survive in every row, which shows that a
    // refusal stays limited to the part concerned.
    fixture.addSourceWithFrames(6, "AIA 171", "AIA", 1, QSize(8, 8));
    if (link == QLatin1String("folder")) {
        // EIT must not exist yet, because QFile::link() does not replace an existing name. For
        // this reason the folder is created in the other branches only.
        QVERIFY(QFile::link(target + (outside ? "/EIT" : "/spare"), fixture.filePath("EIT")));
    } else if (link == QLatin1String("session")) {
        fixture.writeFrame("EIT", 0, QSize(8, 8));
    } else {
        QVERIFY(QDir().mkpath(fixture.filePath("EIT")));
        const QString frame = target + (outside ? "/EIT/frame_000000.png" : "/spare/frame_000000.png");
        QVERIFY(QFile::link(frame, fixture.filePath("EIT/frame_000000.png")));
        // Without a row the linked frame can be found only by listing the folder, so the same link
        // is tested on both ways a frame can enter.
        if (link == QLatin1String("manifest frame"))
            fixture.addOkRow(5, "EIT 195", "EIT/frame_000000.png", SessionFixture::firstInstant());
    }
    fixture.writeAll();
    QString directory = fixture.directory();
    if (link == QLatin1String("session")) {
        // A session reached through a link of its own is still read whole.
        directory = freshPath("alias");
        QVERIFY(QFile::link(fixture.directory(), directory));
    }

    LoadedSession session;
    QString error;
    QVERIFY2(readSessionFolder(directory, &session, &error), qPrintable(error));
    // A link is refused when its target lies outside. The session link is the exception, since it
    // is the path the caller chose and the boundary is drawn around the folder it leads to.
    const bool refused = outside && link != QLatin1String("session");
    QList<int> ids;
    for (const SessionSource &source : qAsConst(session.sources))
        ids << source.sourceId;
    if (link == QLatin1String("folder") && refused) {
        // The whole datasource goes: its videos would be written through the link.
        QCOMPARE(ids, QList<int>({ 6 }));
        // The remaining checks expect datasource 5 at index 0, which does not hold once it has
        // been dropped.
        return;
    }
    QCOMPARE(ids, QList<int>({ 5, 6 }));
    // A refused manifest frame also gives 0: the reader then lists the folder, meets the same link
    // there and refuses it again. The datasource itself stays in the list without frames.
    QCOMPARE(session.sources.at(0).frames.size(), refused ? 0 : 1);
    QCOMPARE(session.sources.at(1).frames.size(), 1);
}

void TestSessionLoader::ignoresNonOkRowsEvenWithAFile()
{
    SessionFixture fixture(freshPath("statuses"));
    fixture.addSourceEntry(5, "EIT 195", "EIT");
    // The file exists and its rows carry a proper time, so the status is the one thing that can
    // keep them out.
    const QString file = fixture.writeFrame("EIT", 3, QSize(8, 8));
    for (const char *status : { "REJECTED_TIME", "DUPLICATE", "CORRUPT_IMAGE", "SOMETHING" })
        fixture.addManifestRow(
            { { "SourceId", "5" }, { "Status", status }, { "File", file }, { "ActualUTC", "2024-01-01T00:00:00Z" } });
    fixture.writeFrame("EIT", 0, QSize(8, 8));
    fixture.writeAll();
    LoadedSession session;
    QVERIFY(readSessionFolder(fixture.directory(), &session));
    // Only the listing contributes frames: both PNGs, without instants.
    QCOMPARE(session.sources.at(0).frames.size(), 2);
    // Index 1 is frame_000003.png, the file named by all four rows. Had one of them been accepted,
    // its instant would show here.
    QVERIFY(!session.sources.at(0).frames.at(1).actualUtc.isValid());
}

// Cancellation does not prevent loading. The flag in the record adds a second line to the usual
// status text, and the first line still counts datasources and frames as for a finished session.
void TestSessionLoader::marksACanceledSession()
{
    SessionFixture fixture(freshPath("canceled"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 2, QSize(16, 16));
    fixture.setRecordValue(QStringLiteral("canceled"), true);
    fixture.writeAll();
    RoiVideoDialog dialog(fixture.directory());
    QCOMPARE(label(&dialog, "statusLabel")->text(),
        QStringLiteral("Session loaded: 1 datasource(s), 1 with original PNG frames.\nThis session was canceled: its "
                       "frames end where the acquisition was stopped."));
}

void TestSessionLoader::opensFolderOfSessionJsonPath()
{
    SessionFixture fixture(freshPath("byfile"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 2, QSize(16, 16));
    fixture.writeAll();
    // The path of the record itself is accepted too. Its folder becomes the session, and the edit
    // field shows the folder instead of the file that was passed.
    RoiVideoDialog dialog(fixture.filePath("session.json"));
    QCOMPARE(dialog.sessionDirectory(), fixture.directory());
    QCOMPARE(dialog.findChild<QLineEdit *>("sessionEdit")->text(), QDir::toNativeSeparators(fixture.directory()));
    QCOMPARE(label(&dialog, "statusLabel")->text(),
        QStringLiteral("Session loaded: 1 datasource(s), 1 with original PNG frames."));
    QCOMPARE(label(&dialog, "frameLabel")->text(), QStringLiteral("1 / 2"));
    // The slider counts from 0 and the label from 1, so two frames give a maximum of 1 and the
    // text "1 / 2" at the start.
    QCOMPARE(dialog.findChild<QSlider *>("frameSlider")->maximum(), 1);
    QCOMPARE(dialog.frameSize(), QSize(16, 16));
}

void TestSessionLoader::asksForSessionWithoutUsablePath()
{
    const QString folder = freshPath("plain");
    QDir().mkpath(folder);
    // An empty path and a folder without session.json both count as nothing chosen yet: the dialog
    // keeps the path in the edit field and asks for a session instead of reporting an error.
    for (const QString &path : { QString(), folder }) {
        RoiVideoDialog dialog(path);
        QVERIFY(dialog.sessionDirectory().isEmpty());
        QCOMPARE(dialog.findChild<QLineEdit *>("sessionEdit")->text(), path);
        QCOMPARE(label(&dialog, "statusLabel")->text(),
            QStringLiteral("Select a Zel acquisition session containing the original PNG frames."));
        QCOMPARE(dialog.findChild<QComboBox *>("sourceCombo")->count(), 0);
        QCOMPARE(dialog.findChild<QSlider *>("frameSlider")->maximum(), 0);
        QCOMPARE(label(&dialog, "frameLabel")->text(), QStringLiteral("0 / 0"));
    }
    QVERIFY(m_messages.isEmpty());
}

void TestSessionLoader::showsLoadErrorInStatusAtConstruction()
{
    SessionFixture fixture(freshPath("broken"));
    fixture.writeText("session.json", "not json");
    RoiVideoDialog dialog(fixture.directory());
    QVERIFY(dialog.sessionDirectory().isEmpty());
    // Here a record exists but cannot be parsed, so the reason is shown. At construction it goes
    // to the status label and not to a message box, unlike a failure after browsing.
    QVERIFY(label(&dialog, "statusLabel")->text().startsWith("Invalid session.json: "));
    QVERIFY(m_messages.isEmpty());
}

void TestSessionLoader::loadsSessionWithDeletedOriginals()
{
    SessionFixture fixture(freshPath("encoded"));
    // Two ways for originals to be gone: AIA still has its folder and a manifest row but no PNG,
    // while AIA193 has no folder at all. Both stay listed with the same text.
    fixture.addSourceEntry(10, "AIA 171", "AIA");
    fixture.addSourceEntry(11, "AIA 193", "AIA193");
    QDir(fixture.directory()).mkpath("AIA");
    fixture.addOkRow(10, "AIA 171", "AIA/frame_000000.png", SessionFixture::firstInstant());
    fixture.writeAll();

    RoiVideoDialog dialog(fixture.directory());
    QCOMPARE(comboTexts(&dialog), QStringList({ "AIA 171  [no original PNGs]", "AIA 193  [no original PNGs]" }));
    QCOMPARE(label(&dialog, "statusLabel")->text(),
        QStringLiteral("Session loaded: 2 datasource(s), 0 with original PNG frames."));
    // With no frames anywhere the first datasource is current, so the metadata label has something
    // to explain.
    QCOMPARE(dialog.findChild<QComboBox *>("sourceCombo")->currentIndex(), 0);
    QCOMPARE(label(&dialog, "frameLabel")->text(), QStringLiteral("0 / 0"));
    QCOMPARE(label(&dialog, "frameMetaLabel")->text(),
        QStringLiteral("The original PNG frames are not present for this datasource."));
    QVERIFY(dialog.frameSize().isEmpty());
}

void TestSessionLoader::comboTextsCarryFrameCounts()
{
    SessionFixture fixture(freshPath("counts"));
    // The datasource without frames comes first on purpose; otherwise index 0 would be current in
    // any case and the choice below would prove nothing.
    fixture.addSourceEntry(3, "EIT 304", "EIT");
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 3, QSize(16, 16));
    fixture.addSourceWithFrames(11, "AIA 193", "AIA193", 1, QSize(16, 16));
    fixture.writeAll();

    RoiVideoDialog dialog(fixture.directory());
    QCOMPARE(comboTexts(&dialog),
        QStringList({ "EIT 304  [no original PNGs]", "AIA 171  [3 frames]", "AIA 193  [1 frames]" }));
    auto *combo = dialog.findChild<QComboBox *>("sourceCombo");
    // The item data holds the sourceId and not the position, so index 1 gives 10.
    QCOMPARE(combo->itemData(1).toInt(), 10);
    QCOMPARE(combo->itemData(0).toInt(), 3);
    // The first datasource with frames is current.
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(label(&dialog, "frameLabel")->text(), QStringLiteral("1 / 3"));
    QCOMPARE(label(&dialog, "statusLabel")->text(),
        QStringLiteral("Session loaded: 3 datasource(s), 2 with original PNG frames."));

    combo->setCurrentIndex(0);
    QCOMPARE(label(&dialog, "frameMetaLabel")->text(),
        QStringLiteral("The original PNG frames are not present for this datasource."));
    combo->setCurrentIndex(2);
    QCOMPARE(label(&dialog, "frameLabel")->text(), QStringLiteral("1 / 1"));
}

void TestSessionLoader::restoresAndClampsOutputControls_data()
{
    // An Undefined value stands for a key that the record lacks. The rows fix the limits as well
    // as the defaults: 500 becomes 120 and 0 becomes 1 for fps, -3 becomes 0 and 99 becomes 51 for
    // crf, and missing keys give 25, 18 and true.
    QTest::addColumn<QJsonValue>("fps");
    QTest::addColumn<QJsonValue>("crf");
    QTest::addColumn<QJsonValue>("sourceOverlay");
    QTest::addColumn<int>("expectedFps");
    QTest::addColumn<int>("expectedCrf");
    QTest::addColumn<bool>("expectedSource");
    QTest::newRow("as recorded") << QJsonValue(30) << QJsonValue(23) << QJsonValue(false) << 30 << 23 << false;
    QTest::newRow("clamped") << QJsonValue(500) << QJsonValue(-3) << QJsonValue(true) << 120 << 0 << true;
    QTest::newRow("clamped low fps high crf") << QJsonValue(0) << QJsonValue(99) << QJsonValue(true) << 1 << 51 << true;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined)
                             << QJsonValue(QJsonValue::Undefined) << 25 << 18 << true;
}

void TestSessionLoader::restoresAndClampsOutputControls()
{
    QFETCH(QJsonValue, fps);
    QFETCH(QJsonValue, crf);
    QFETCH(QJsonValue, sourceOverlay);
    QFETCH(int, expectedFps);
    QFETCH(int, expectedCrf);
    QFETCH(bool, expectedSource);

    SessionFixture fixture(freshPath("controls"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 1, QSize(8, 8));
    auto set = [&fixture](const QString &key, const QJsonValue &value) {
        if (value.isUndefined())
            fixture.removeRecordValue(key);
        else
            fixture.setRecordValue(key, value);
    };
    set("videoFps", fps);
    set("videoCrf", crf);
    set("sourceOverlay", sourceOverlay);
    fixture.setRecordValue("scaleOverlay", false);
    fixture.writeAll();

    // Opened without a session, so that the controls can be changed by hand before the load under
    // test.
    RoiVideoDialog dialog(QString(), nullptr);
    // Controls the record does not name keep what the user set.
    dialog.findChild<QCheckBox *>("timestampCheck")->setChecked(false);
    dialog.findChild<QCheckBox *>("allSourcesCheck")->setChecked(true);
    // Set to the opposite of the expected state, so the check below passes only if loading really
    // changes the box. In the "missing" row this shows that an absent sourceOverlay brings back
    // true.
    dialog.findChild<QCheckBox *>("sourceCheck")->setChecked(!expectedSource);
    QVERIFY(dialog.loadSession(fixture.directory()));
    QCOMPARE(dialog.findChild<QSpinBox *>("fpsSpin")->value(), expectedFps);
    QCOMPARE(dialog.findChild<QSpinBox *>("crfSpin")->value(), expectedCrf);
    QCOMPARE(dialog.findChild<QCheckBox *>("sourceCheck")->isChecked(), expectedSource);
    QCOMPARE(dialog.findChild<QCheckBox *>("scaleCheck")->isChecked(), false);
    QCOMPARE(dialog.findChild<QCheckBox *>("timestampCheck")->isChecked(), false);
    QCOMPARE(dialog.findChild<QCheckBox *>("allSourcesCheck")->isChecked(), true);
}

void TestSessionLoader::failedBrowseKeepsPreviousSession()
{
    SessionFixture good(freshPath("good"));
    good.addSourceWithFrames(10, "AIA 171", "AIA", 2, QSize(16, 16));
    good.setRecordValue("videoFps", 12);
    good.writeAll();
    SessionFixture bad(freshPath("bad"));
    // A value that must not reach the controls. The record parses and fails only because its sole
    // datasource has a negative id, so a dialog that applied settings before checking the sources
    // would show 60 instead of 12.
    bad.setRecordValue("videoFps", 60);
    bad.addSourceEntry(-1, "bad", "X");
    bad.writeAll();

    RoiVideoDialog dialog(good.directory());
    const QString status = label(&dialog, "statusLabel")->text();
    RoiPrompt::setDirectoryHook([&](const QString &caption, const QString &start) {
        // On failure QCOMPARE executes a plain return, which does not compile in a lambda
        // returning a string. The inner lambda returns nothing, so the failure is recorded and the
        // hook still delivers its folder.
        [&] { QCOMPARE(caption, QStringLiteral("Select Zel acquisition session")); }();
        [&] { QCOMPARE(start, good.directory()); }();
        return bad.directory();
    });
    dialog.findChild<QPushButton *>("browseButton")->click();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).first, RoiPrompt::Kind::Warning);
    QCOMPARE(m_messages.at(0).second, QStringLiteral("No datasource folders were found in this session."));
    QCOMPARE(dialog.sessionDirectory(), good.directory());
    QCOMPARE(dialog.sources().size(), 1);
    QCOMPARE(comboTexts(&dialog), QStringList({ "AIA 171  [2 frames]" }));
    QCOMPARE(dialog.findChild<QSpinBox *>("fpsSpin")->value(), 12);
    QCOMPARE(label(&dialog, "statusLabel")->text(), status);

    // A good answer replaces everything.
    SessionFixture other(freshPath("other"));
    other.addSourceWithFrames(20, "EIT 195", "EIT", 1, QSize(8, 8));
    other.writeAll();
    RoiPrompt::setDirectoryHook([&](const QString &, const QString &) { return other.directory(); });
    dialog.findChild<QPushButton *>("browseButton")->click();
    // Still the one warning from the failed attempt; a successful load shows no message.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(dialog.sessionDirectory(), other.directory());
    QCOMPARE(comboTexts(&dialog), QStringList({ "EIT 195  [1 frames]" }));
    // The 12 of the first session is not carried over to one for which no videoFps was set in this
    // test.
    QCOMPARE(dialog.findChild<QSpinBox *>("fpsSpin")->value(), 25);
}

void TestSessionLoader::browseStartsAtOutputRootAndCancelDoesNothing()
{
    RoiVideoDialog dialog(QString(), nullptr);
    QString asked;
    RoiPrompt::setDirectoryHook([&](const QString &, const QString &start) {
        asked = start;
        // An empty string is how the hook reports that the user canceled. It must lead neither to
        // a message nor to a load attempt with an empty path.
        return QString();
    });
    dialog.findChild<QPushButton *>("browseButton")->click();
    // Without a session the chooser starts in "out" beside the executable; once one is loaded, it
    // starts in that session's directory.
    QCOMPARE(asked, QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("out"));
    QVERIFY(m_messages.isEmpty());
    QVERIFY(dialog.sessionDirectory().isEmpty());
    QCOMPARE(label(&dialog, "statusLabel")->text(),
        QStringLiteral("Select a Zel acquisition session containing the original PNG frames."));
}

void TestSessionLoader::framesWithoutInstantShowTheirFileName()
{
    SessionFixture fixture(freshPath("names"));
    // The frames come from the listing and have no instant, so the label falls back to the file
    // name without its folder. The size is read from the image.
    fixture.addSourceWithFrames(5, "EIT 195", "EIT", 2, QSize(20, 10), false);
    fixture.writeSessionJson();
    RoiVideoDialog dialog(fixture.directory());
    QCOMPARE(label(&dialog, "frameMetaLabel")->text(), QStringLiteral("frame_000000.png   |   20 x 10"));

    SessionFixture timed(freshPath("timed"));
    timed.addSourceWithFrames(5, "EIT 195", "EIT", 2, QSize(20, 10));
    timed.writeAll();
    QVERIFY(dialog.loadSession(timed.directory()));
    dialog.findChild<QSlider *>("frameSlider")->setValue(1);
    // The first instant is 00:00:05 and frames are 60 seconds apart, so slider position 1 gives
    // 00:01:05.
    QCOMPARE(label(&dialog, "frameMetaLabel")->text(), QStringLiteral("2024-01-01 00:01:05 UTC   |   20 x 10"));
    QCOMPARE(label(&dialog, "frameLabel")->text(), QStringLiteral("2 / 2"));
}

// Creates a QApplication, which the dialog's widgets need. The moc output has to be included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSessionLoader)
#include "tst_sessionloader.moc"
