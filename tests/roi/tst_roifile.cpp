/*
 * Tests reading and writing of rois.json, first through readRoisFile, roisDocument and
 * writeRoisFile alone, then through the dialog's save button. The first group fixes how lenient
 * reading is, what a written document contains and that a failed write leaves existing data as it
 * was. The dialog tests build a session with SessionFixture, open a dialog on it and compare the
 * file, the status label, the log signal and the warnings. Those warnings are collected in
 * m_warnings by a message hook that init installs and cleanup removes.
 */
#include "roi/RoiFile.h"
#include "roi/RoiPrompt.h"
#include "roi/RoiVideoDialog.h"
#include "support/SessionFixture.h"
#include "support/SmallFileSystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Roi;

namespace {

// Gives an empty object if the file cannot be opened, is not JSON or has an array at the top, so
// later member checks fail instead of crashing.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestRoiFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readsElementsWithDefaults();
    void dropsElementsWithoutArea();
    void namesUnnamedElementsByKeptCount();
    void givesNoRoisForMissingOrMalformedFiles_data();
    void givesNoRoisForMissingOrMalformedFiles();
    void writesTheDocument();
    void keepsRotationTracking();
    void keepsTheRotationLaw();
    void reportsAFolderThatCannotHoldTheFile();
    void refusesToWriteThroughALink();
    void fullDiskKeepsTheOldFile();

    void savesAndReloadsThroughTheDialog();
    void savesEmptyListAsEmptyArray();
    void savesUncheckedRoiAsDisabled();
    void refusesToSaveWithoutSession();
    void readOnlySessionFolderKeepsTheOldFile();
    void warnsWhenTheSessionFolderIsGone();

private:
    QString writeRois(const QByteArray &content);
    QScopedPointer<QTemporaryDir> m_dir;
    // Texts of the warnings raised since init, in order. An empty list means that the dialog did
    // not complain.
    QStringList m_warnings;
};

void TestRoiFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_warnings.clear();
    RoiPrompt::setMessageHook([this](RoiPrompt::Kind kind, const QString &title, const QString &text) {
        // Only warnings titled "ROI video" are recorded. A message of another kind or title leaves
        // the list unchanged, so tests that expect a text also check its kind and title.
        if (kind == RoiPrompt::Kind::Warning && title == QLatin1String("ROI video"))
            m_warnings.append(text);
    });
}

void TestRoiFile::cleanup()
{
    // The hook captures this object, so it must not stay installed after the test.
    RoiPrompt::setMessageHook({});
}

// Always writes the same rois.json in the temporary folder; a second call in one test replaces the
// content of the first.
QString TestRoiFile::writeRois(const QByteArray &content)
{
    const QString path = m_dir->filePath("rois.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

// One element for each leniency rule: values of the wrong type fall back to a default, while odd
// but well-typed numbers are taken as they are.
void TestRoiFile::readsElementsWithDefaults()
{
    const QString path = writeRois(R"({"application": "Other", "formatVersion": 1, "rois": [
        {"name": "Spot", "x": 0.1, "y": 0.2, "width": 0.3, "height": 0.4, "rotation": -90, "enabled": false},
        {"name": "Wide", "x": 0.5, "y": 0.5, "width": -0.2, "height": 0.1},
        {"name": "Odd", "width": 0.1, "height": 0.1, "rotation": 45, "enabled": "yes"},
        {"name": "Frac", "width": 0.1, "height": 0.1, "rotation": 12.5},
        {"name": "Big", "x": -0.5, "y": 1.5, "width": 3, "height": 2, "rotation": 720}
    ]})");
    const QVector<RoiDefinition> rois = readRoisFile(path);
    QCOMPARE(rois.size(), 5);
    QCOMPARE(rois.at(0).name, QStringLiteral("Spot"));
    QCOMPARE(rois.at(0).rect, QRectF(0.1, 0.2, 0.3, 0.4));
    QCOMPARE(rois.at(0).rotation, -90);
    QVERIFY(!rois.at(0).enabled);
    // A negative width moves the edge.
    QVERIFY(qAbs(rois.at(1).rect.x() - 0.3) < 1e-12);
    QVERIFY(qAbs(rois.at(1).rect.width() - 0.2) < 1e-12);
    QVERIFY(rois.at(1).enabled);
    // "Odd" has no x or y, so both become 0. Its "enabled" is a string and not a boolean, so the
    // default, true, applies.
    QCOMPARE(rois.at(2).rect.topLeft(), QPointF(0, 0));
    QCOMPARE(rois.at(2).rotation, 45);
    QVERIFY(rois.at(2).enabled);
    // 12.5 is no whole number, so the rotation falls back to 0 and is not rounded to 12 or 13.
    QCOMPARE(rois.at(3).rotation, 0);
    // Not clamped and not restricted: pixelRect and the renderer deal with it.
    QCOMPARE(rois.at(4).rect, QRectF(-0.5, 1.5, 3, 2));
    QCOMPARE(rois.at(4).rotation, 720);
}

// A ROI needs a width and a height other than zero; a missing one counts as zero. Entries that are
// no objects are skipped without spoiling the rest, so only the last of the eight elements
// remains.
void TestRoiFile::dropsElementsWithoutArea()
{
    const QString path = writeRois(R"({"rois": [
        {"name": "no width", "x": 0.1, "y": 0.1, "height": 0.2},
        {"name": "nothing"},
        {"name": "flat", "width": 0.2, "height": 0},
        "text", 3, null, [1, 2],
        {"name": "kept", "width": 0.2, "height": 0.2}
    ]})");
    const QVector<RoiDefinition> rois = readRoisFile(path);
    QCOMPARE(rois.size(), 1);
    QCOMPARE(rois.at(0).name, QStringLiteral("kept"));
}

// The number in a generated name is the position among the kept ROIs, not among the elements of
// the file. The second element is dropped and uses up no number, so the third, whose name 7 is no
// string, becomes "ROI 2". "Named" takes third place, which makes the last one "ROI 4".
void TestRoiFile::namesUnnamedElementsByKeptCount()
{
    const QString path = writeRois(R"({"rois": [
        {"width": 0.2, "height": 0.2},
        {"name": "dropped"},
        {"name": 7, "width": 0.2, "height": 0.2},
        {"name": "Named", "width": 0.2, "height": 0.2},
        {"width": 0.2, "height": 0.2}
    ]})");
    const QVector<RoiDefinition> rois = readRoisFile(path);
    QCOMPARE(rois.size(), 4);
    QCOMPARE(rois.at(0).name, QStringLiteral("ROI 1"));
    QCOMPARE(rois.at(1).name, QStringLiteral("ROI 2"));
    QCOMPARE(rois.at(2).name, QStringLiteral("Named"));
    QCOMPARE(rois.at(3).name, QStringLiteral("ROI 4"));
}

void TestRoiFile::givesNoRoisForMissingOrMalformedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not json") << QByteArray("rois: none");
    // The element in this row and the next would be a valid ROI in the right place, so the empty
    // result can only come from the wrong structure around it.
    QTest::newRow("array") << QByteArray(R"([{"width": 0.2, "height": 0.2}])");
    QTest::newRow("rois not an array") << QByteArray(R"({"rois": {"width": 0.2, "height": 0.2}})");
    QTest::newRow("no rois") << QByteArray(R"({"application": "Zel"})");
}

// Runs once for each data row. The missing file does not depend on the row and is simply checked
// again each time.
void TestRoiFile::givesNoRoisForMissingOrMalformedFiles()
{
    QFETCH(QByteArray, content);
    QVERIFY(readRoisFile(m_dir->filePath("missing.json")).isEmpty());
    QVERIFY(readRoisFile(writeRois(content)).isEmpty());
}

void TestRoiFile::writesTheDocument()
{
    RoiDefinition a;
    a.name = "Spot";
    // A third has no finite decimal form, so it shows whether the file keeps enough digits.
    a.rect = QRectF(0.1, 0.2, 1.0 / 3, 0.4);
    a.rotation = 180;
    RoiDefinition b;
    b.name = "Off";
    b.rect = QRectF(0.5, 0.5, 0.25, 0.25);
    b.enabled = false;
    const QString path = m_dir->filePath("out.json");
    QString error;
    QVERIFY(writeRoisFile(path, roisDocument({ a, b }, "20240101_000000__20240101_010000"), &error));

    // The raw bytes are kept because parsing would lose the indentation, which is checked too. The
    // lambda closes the file before it is read again below.
    const QByteArray text = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    QVERIFY(text.contains("\n    \"application\": \"Zel\"")); // indented form
    const QJsonObject document = QJsonDocument::fromJson(text).object();
    QCOMPARE(document.value("application").toString(), QStringLiteral("Zel"));
    // Files are written as version 2, but other tests here read files with version 1 or with no
    // version at all.
    QCOMPARE(document.value("formatVersion").toInt(), 2);
    QCOMPARE(document.value("coordinateSystem").toString(), QStringLiteral("normalized-full-frame"));
    QCOMPARE(document.value("session").toString(), QStringLiteral("20240101_000000__20240101_010000"));
    const QJsonArray rois = document.value("rois").toArray();
    QCOMPARE(rois.size(), 2);
    const QJsonObject first = rois.at(0).toObject();
    // QJsonObject returns its keys sorted, so the order says nothing about the file. The list is
    // complete: "referenceUtc" and "rotationLaw" must be absent when the ROI has no such values.
    QCOMPARE(
        first.keys(), QStringList({ "enabled", "followRotation", "height", "name", "rotation", "width", "x", "y" }));
    // The fallback true makes a missing member fail here, as it does for "enabled" below.
    QCOMPARE(first.value("followRotation").toBool(true), false);
    QCOMPARE(first.value("width").toDouble(), 1.0 / 3);
    QCOMPARE(first.value("rotation").toInt(), 180);
    QCOMPARE(rois.at(1).toObject().value("enabled").toBool(true), false);

    const QVector<RoiDefinition> back = readRoisFile(path);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back.at(0).rect, a.rect);
    QCOMPARE(back.at(1).enabled, false);
}

// An unreadable time does not switch tracking off: the flag stays set and only the reference time
// is invalid. The test then writes the result and reads it again to see that both parts survive.
void TestRoiFile::keepsRotationTracking()
{
    // Older files have neither member: their ROIs stay fixed.
    const QString path = writeRois(R"({"rois": [
        {"name": "Old", "x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2},
        {"name": "Tracked", "x": 0.4, "y": 0.4, "width": 0.2, "height": 0.2, "followRotation": true,
         "referenceUtc": "2024-05-01T12:00:00Z"},
        {"name": "Bad time", "x": 0.4, "y": 0.4, "width": 0.2, "height": 0.2, "followRotation": true,
         "referenceUtc": "yesterday"}
    ]})");
    const QVector<RoiDefinition> rois = readRoisFile(path);
    QCOMPARE(rois.size(), 3);
    QVERIFY(!rois.at(0).followRotation);
    QVERIFY(!rois.at(0).referenceUtc.isValid());
    QVERIFY(rois.at(1).followRotation);
    QCOMPARE(rois.at(1).referenceUtc, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    QVERIFY(rois.at(2).followRotation);
    QVERIFY(!rois.at(2).referenceUtc.isValid());

    const QString out = m_dir->filePath("tracked.json");
    QVERIFY(writeRoisFile(out, roisDocument(rois, "s")));
    const QJsonArray written = readJson(out).value("rois").toArray();
    QCOMPARE(written.at(1).toObject().value("referenceUtc").toString(), QStringLiteral("2024-05-01T12:00:00Z"));
    // An invalid time is left out of the file rather than written as an empty or broken string.
    QVERIFY(!written.at(2).toObject().contains("referenceUtc"));
    const QVector<RoiDefinition> back = readRoisFile(out);
    QCOMPARE(back.size(), 3);
    QVERIFY(!back.at(0).followRotation);
    QVERIFY(back.at(1).followRotation);
    QCOMPARE(back.at(1).referenceUtc, rois.at(1).referenceUtc);
}

void TestRoiFile::keepsTheRotationLaw()
{
    // Absent or unknown: no law of its own, so the configured default applies.
    const QString path = writeRois(R"({"rois": [
        {"name": "Default", "x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2, "followRotation": true},
        {"name": "Hole", "x": 0.4, "y": 0.4, "width": 0.2, "height": 0.2, "followRotation": true,
         "rotationLaw": "carrington"},
        {"name": "Future", "x": 0.4, "y": 0.4, "width": 0.2, "height": 0.2, "rotationLaw": "newer-law"}
    ]})");
    const QVector<RoiDefinition> rois = readRoisFile(path);
    QCOMPARE(rois.size(), 3);
    // The law is optional, and the negation tests that none is set. This differs from holding the
    // default law, which would fix the ROI to it even if the configured default changed.
    QVERIFY(!rois.at(0).rotationLaw);
    QVERIFY(rois.at(1).rotationLaw == RotationLaw::Carrington);
    QVERIFY(!rois.at(2).rotationLaw);

    const QString out = m_dir->filePath("laws.json");
    QVERIFY(writeRoisFile(out, roisDocument(rois, "s")));
    const QJsonArray written = readJson(out).value("rois").toArray();
    // A ROI without its own law must be saved without the member, or saving would turn the current
    // default into a fixed choice.
    QVERIFY(!written.at(0).toObject().contains("rotationLaw"));
    QCOMPARE(written.at(1).toObject().value("rotationLaw").toString(), QStringLiteral("carrington"));
    QVERIFY(readRoisFile(out).at(1).rotationLaw == RotationLaw::Carrington);
}

// Covers two obstacles that do not depend on permissions. Both must return false and give the same
// text, which the dialog tests below expect as a warning.
void TestRoiFile::reportsAFolderThatCannotHoldTheFile()
{
    // A path whose parent is a file fails even for root.
    const QString blocker = writeRois("plain file");
    QString error;
    QVERIFY(!writeRoisFile(blocker + "/rois.json", roisDocument({}, "x"), &error));
    QCOMPARE(error, QStringLiteral("Cannot create rois.json in the session directory."));

    // So does a folder standing where the file should go.
    QDir(m_dir->path()).mkpath("taken/rois.json");
    QVERIFY(!writeRoisFile(m_dir->filePath("taken/rois.json"), roisDocument({}, "x"), &error));
    QCOMPARE(error, QStringLiteral("Cannot create rois.json in the session directory."));
}

void TestRoiFile::refusesToWriteThroughALink()
{
    // A rois.json that links to a file elsewhere must not get that file overwritten.
    const QString outside = m_dir->filePath("outside.txt");
    QFile target(outside);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("keep me\n");
    target.close();
    QDir(m_dir->path()).mkpath("session");
    const QString link = m_dir->filePath("session/rois.json");
    QVERIFY(QFile::link(outside, link));

    QString error;
    // The refusal has its own message, so the user learns that the link is the cause and not a
    // missing permission.
    QVERIFY(!writeRoisFile(link, roisDocument({}, "session"), &error));
    QCOMPARE(error, QStringLiteral("rois.json in the session directory is a link; it was not overwritten."));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("keep me\n"));
    // The link must survive as well: replacing it with a regular file would spare the target but
    // still change what the user had set up.
    QVERIFY(QFileInfo(link).isSymLink());
}

// Uses a tiny file system of its own to run out of space for real. Where it cannot be mounted, the
// test is skipped with the reason given.
void TestRoiFile::fullDiskKeepsTheOldFile()
{
    SmallFileSystem disk(m_dir->filePath("small"), 64);
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable(why));
    const QString path = disk.folder() + "/rois.json";
    const QByteArray old = R"({"rois": [{"name": "Old", "width": 0.5, "height": 0.5}]})";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    // The disk is filled only after the old file is written, as there would be no room for it
    // otherwise.
    QVERIFY(disk.fill());

    RoiDefinition roi;
    roi.name = "New";
    roi.rect = QRectF(0.1, 0.1, 0.2, 0.2);
    QString error;
    QVERIFY(!writeRoisFile(path, roisDocument({ roi }, "small"), &error));
    // The text differs from the "Cannot create" one: here the failure is reported when the new
    // content is committed, and the old file must still be complete at that point.
    QCOMPARE(error, QStringLiteral("Cannot commit rois.json."));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
}

// Takes three ROIs through the whole cycle: file, dialog, save button, file, second dialog. They
// cover a long fraction, a disabled entry and a rotation of 45 degrees, all of which must come
// back unchanged.
void TestRoiFile::savesAndReloadsThroughTheDialog()
{
    SessionFixture fixture(m_dir->filePath("session_a"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 1, QSize(64, 64));
    fixture.writeAll();
    fixture.writeText("rois.json", R"({"rois": [
        {"name": "Spot", "x": 0.125, "y": 0.2, "width": 0.3, "height": 0.1, "rotation": 90},
        {"name": "Limb", "x": 0.0123456789012345, "y": 0.5, "width": 0.25, "height": 0.4, "rotation": -90, "enabled": false},
        {"name": "Tilt", "x": 0.6, "y": 0.6, "width": 0.2, "height": 0.2, "rotation": 45}
    ]})");

    const QVector<RoiDefinition> original = readRoisFile(fixture.filePath("rois.json"));
    // Without the file the dialog has to start with no ROIs, which shows that the three found
    // later come from rois.json.
    QFile::remove(fixture.filePath("rois.json"));
    {
        RoiVideoDialog dialog(fixture.directory());
        QVERIFY(dialog.rois().isEmpty());
    }
    // Restored in the form the program itself writes, with "old" as session name so that a later
    // save can be told from it.
    fixture.writeText("rois.json", QJsonDocument(roisDocument(original, "old")).toJson());

    RoiVideoDialog dialog(fixture.directory());
    QCOMPARE(dialog.rois().size(), 3);
    QSignalSpy log(&dialog, &RoiVideoDialog::logMessage);
    // With the file gone, whatever is on disk after the click was written from the dialog's own
    // list.
    QFile::remove(fixture.filePath("rois.json"));
    dialog.findChild<QPushButton *>("saveRoisButton")->click();
    QVERIFY(m_warnings.isEmpty());
    QCOMPARE(dialog.findChild<QLabel *>("statusLabel")->text(), QStringLiteral("ROI definitions saved to rois.json."));
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(),
        QStringLiteral("ROI definitions saved: %1").arg(QDir::toNativeSeparators(fixture.filePath("rois.json"))));
    // The name comes from the folder of the open session; the "old" read from the file is not
    // carried over.
    QCOMPARE(readJson(fixture.filePath("rois.json")).value("session").toString(), QStringLiteral("session_a"));

    RoiVideoDialog reopened(fixture.directory());
    QCOMPARE(reopened.rois().size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(reopened.rois().at(i).name, original.at(i).name);
        QCOMPARE(reopened.rois().at(i).rect, original.at(i).rect);
        QCOMPARE(reopened.rois().at(i).rotation, original.at(i).rotation);
        QCOMPARE(reopened.rois().at(i).enabled, original.at(i).enabled);
    }
    auto *list = reopened.findChild<QListWidget *>("roiList");
    // The check box in the list mirrors "enabled": the second ROI, "Limb", was saved as disabled.
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(2)->checkState(), Qt::Checked);
}

void TestRoiFile::savesEmptyListAsEmptyArray()
{
    SessionFixture fixture(m_dir->filePath("empty"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 1, QSize(16, 16));
    fixture.writeAll();
    RoiVideoDialog dialog(fixture.directory());
    dialog.findChild<QPushButton *>("saveRoisButton")->click();
    const QJsonObject document = readJson(fixture.filePath("rois.json"));
    // Checked separately because toArray also returns an empty array when the member is missing.
    QVERIFY(document.value("rois").isArray());
    QVERIFY(document.value("rois").toArray().isEmpty());
}

// Swaps both states, so the test covers switching off and on and cannot pass if the dialog writes
// back what it loaded.
void TestRoiFile::savesUncheckedRoiAsDisabled()
{
    SessionFixture fixture(m_dir->filePath("checks"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 1, QSize(16, 16));
    fixture.writeAll();
    fixture.writeText("rois.json", R"({"rois": [{"name": "A", "width": 0.5, "height": 0.5},
        {"name": "B", "x": 0.5, "width": 0.5, "height": 0.5, "enabled": false}]})");
    RoiVideoDialog dialog(fixture.directory());
    auto *list = dialog.findChild<QListWidget *>("roiList");
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Checked);
    dialog.findChild<QPushButton *>("saveRoisButton")->click();
    const QJsonArray rois = readJson(fixture.filePath("rois.json")).value("rois").toArray();
    QCOMPARE(rois.size(), 2);
    // Comparing whole JSON values also demands the right type; a missing member or a number would
    // not match.
    QCOMPARE(rois.at(0).toObject().value("enabled"), QJsonValue(false));
    QCOMPARE(rois.at(1).toObject().value("enabled"), QJsonValue(true));
}

// An empty path gives a dialog without a session. Saving must then warn and stop before anything
// is logged as saved.
void TestRoiFile::refusesToSaveWithoutSession()
{
    RoiVideoDialog dialog(QString(), nullptr);
    QSignalSpy log(&dialog, &RoiVideoDialog::logMessage);
    dialog.findChild<QPushButton *>("saveRoisButton")->click();
    QCOMPARE(m_warnings, QStringList({ "No session is loaded." }));
    QCOMPARE(log.count(), 0);
}

void TestRoiFile::readOnlySessionFolderKeepsTheOldFile()
{
    SessionFixture fixture(m_dir->filePath("readonly"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 1, QSize(16, 16));
    fixture.writeAll();
    const QByteArray old = R"({"rois": [{"name": "Old", "width": 0.5, "height": 0.5}]})";
    fixture.writeText("rois.json", old);
    RoiVideoDialog dialog(fixture.directory());
    QCOMPARE(dialog.rois().size(), 1);
    // An unsaved change, so the dialog holds something other than the file when the save fails.
    dialog.findChild<QListWidget *>("roiList")->item(0)->setCheckState(Qt::Unchecked);

    QFile folder(fixture.directory());
    const QFileDevice::Permissions permissions = folder.permissions();
    // On Unix, a folder without write permission accepts no new entries, though an existing file
    // in it may still be writable. The expected "Cannot create" error therefore concerns making a
    // file in the folder, not access to the old one.
    QVERIFY(folder.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Tries it out instead of asking for the user, since root and some file systems ignore these
    // permissions. The probe file is removed again if it could be created.
    const bool stillWritable = [&] {
        QFile probe(fixture.filePath("probe"));
        const bool opened = probe.open(QIODevice::WriteOnly);
        if (opened)
            probe.remove();
        return opened;
    }();
    if (!stillWritable) {
        dialog.findChild<QPushButton *>("saveRoisButton")->click();
        QCOMPARE(m_warnings, QStringList({ "Cannot create rois.json in the session directory." }));
    }
    // Restored before the possible skip, which leaves the function at once; otherwise the
    // temporary folder could not be cleaned up.
    QVERIFY(folder.setPermissions(permissions));
    if (stillWritable)
        QSKIP("Running with privileges that ignore folder permissions; reportsAFolderThatCannotHoldTheFile covers the "
              "failure.");
    QFile file(fixture.filePath("rois.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    // Still the text from loading: a failed save must not claim success in the status label.
    QCOMPARE(dialog.findChild<QLabel *>("statusLabel")->text(),
        QStringLiteral("Session loaded: 1 datasource(s), 1 with original PNG frames."));
}

void TestRoiFile::warnsWhenTheSessionFolderIsGone()
{
    SessionFixture fixture(m_dir->filePath("moved"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 1, QSize(16, 16));
    fixture.writeAll();
    RoiVideoDialog dialog(fixture.directory());
    QSignalSpy log(&dialog, &RoiVideoDialog::logMessage);
    // Taken before the save, so the last comparison shows that the failure left it unchanged,
    // whatever its wording.
    const QString status = dialog.findChild<QLabel *>("statusLabel")->text();
    // A file now stands where the session folder was: no permission trick, so it holds for root too.
    QVERIFY(QDir().rename(fixture.directory(), m_dir->filePath("elsewhere")));
    QFile blocker(fixture.directory());
    // Opening for writing creates the empty file that now blocks the path the dialog still
    // remembers.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialog.findChild<QPushButton *>("saveRoisButton")->click();
    QCOMPARE(m_warnings, QStringList({ "Cannot create rois.json in the session directory." }));
    QCOMPARE(log.count(), 0);
    QCOMPARE(dialog.findChild<QLabel *>("statusLabel")->text(), status);
}

QTEST_MAIN(TestRoiFile)
#include "tst_roifile.moc"
