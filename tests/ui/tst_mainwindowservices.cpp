/*
 * Checks the window actions that hand something over to the desktop or to a dialog: opening the
 * output folder, playing videos, the help page, the licence and the ROI video tool. For each test,
 * init resets the settings and installs hooks, so file URLs, file pickers, dialogs and message
 * boxes are caught in memory. A test first prepares files and stored values, then calls
 * openWindow, triggers an action and compares what was caught with the log and the native store.
 * Some tests also call VideoFinder directly, to pin its choice apart from the window. The cleanup
 * step destroys the window before it replaces the hooks that refer to the test object.
 */
#include "app/RuntimeSettings.h"
#include "roi/RoiVideoDialog.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"
#include "ui/DialogRunner.h"
#include "ui/FileDialog.h"
#include "ui/LicenseDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiTestMain.h"
#include "ui/VideoFinder.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

using namespace WindowTest;

namespace {

// A fixed time from which the file times are offset, so that which file is newer never depends on
// how fast the test writes them.
const QDateTime baseTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);

QString outDir()
{
    return QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("out"));
}

QString outFile(const QString &relative)
{
    return QDir(outDir()).absoluteFilePath(relative);
}

QString helpPage()
{
    return QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("doc/help.html"));
}

// Opens without truncating, so the content survives. A failed check here returns from this helper
// alone; the test is marked as failed, but its caller carries on.
void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(path));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// A small file with the given modification time; its folders are created.
void writeFile(const QString &path, const QDateTime &modified, const QByteArray &content = "data")
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        // The inner scope closes the file before its time is set. Data flushed later would move
        // the modification time to now and spoil the order the tests rely on.
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        file.write(content);
    }
    setModified(path, modified);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Builds a new QSettings for each read, so the value comes from the stored settings and not from
// an object the window holds.
QVariant nativeValue(const QString &key)
{
    return QSettings(QStringLiteral("Kavoline"), QStringLiteral("Zel")).value(key);
}

// Tells a key that was never written from one stored with an empty value, which nativeValue alone
// would blur.
bool nativeContains(const QString &key)
{
    return QSettings(QStringLiteral("Kavoline"), QStringLiteral("Zel")).contains(key);
}

// The arguments of one call to the file picker, kept so that tests can check what the user would
// have been offered.
struct FileRequest {
    QString caption;
    QString directory;
    QString filter;
};

} // namespace

// Stands in for the desktop: every local-file URL the window opens lands here instead of a real program.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Has to be a slot with this exact name, because QDesktopServices finds the handler method by
    // the string "open" at run time.
    void open(const QUrl &url) { opened.append(url); }
};

// The fixture shared by all the tests below. The window is not built in init but by each test
// through openWindow, since files and stored values usually have to be in place first.
class TestMainWindowServices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void openOutputFolder_data();
    void openOutputFolder();
    void openOutputFolderRefusedShowsThePath();
    void newestVideoAcrossFolders_data();
    void newestVideoAcrossFolders();
    void upperCaseExtension();
    void equalTimesKeepFirstFound();
    void laterStrictlyNewerReplaces();
    void noOutputRootAsksAndPicks_data();
    void noOutputRootAsksAndPicks();
    void startFolder_data();
    void startFolder();
    void canceledPickerChangesNothing_data();
    void canceledPickerChangesNothing();
    void pickedVideoIsRememberedAndPlayed();
    void pickedVideoMissing();
    void refusingHandler_data();
    void refusingHandler();
    void helpPageOpens();
    void missingHelpPage();
    void licenseDialog();
    void licenseCloseButtonRejects();
    void licenseNoticeWhenResourceUnreadable();
    void showLicenseRunsOneDialog();
    void createRoiVideoWithoutSession_data();
    void createRoiVideoWithoutSession();
    void createRoiVideoNewestSession();

private:
    void openWindow();
    void refuseUrls();
    QAction *action(const char *name) { return child<QAction>(window.get(), name); }

    // Empty until openWindow runs and destroyed in cleanup, so no window carries over into the
    // next test. Calling action before openWindow would search a null window.
    std::unique_ptr<MainWindow> window;
    UrlRecorder urls;
    QList<FileRequest> fileRequests;
    // What the picker hook returns; an empty string stands for a picker the user canceled.
    QString fileAnswer;
};

void TestMainWindowServices::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
}

void TestMainWindowServices::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestMainWindowServices::init()
{
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-such-curl") },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    clearNativeStore();
    // Tests that need the help page write it themselves, and missingHelpPage depends on it being
    // gone whatever ran before.
    QFile::remove(helpPage());
    // An empty but valid cache: the window builds without asking for a catalog.
    QFile cache(catalogPath());
    QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write("{}");
    cache.close();

    // Registered again for each test because refuseUrls replaces the handler of the same scheme,
    // and that replacement would otherwise last into later tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    urls.opened.clear();
    fileRequests.clear();
    fileAnswer.clear();
    // The answer is read when the picker is called, so a test may set fileAnswer after this point,
    // even after the window is built.
    FileDialog::setOpenFileHook([this](const QString &caption, const QString &directory, const QString &filter) {
        fileRequests.append(FileRequest { caption, directory, filter });
        return fileAnswer;
    });
    // By default a dialog is turned down at once without running, so an unexpected one cannot
    // block the test. Tests that look inside a dialog install their own hook.
    DialogRunner::setHook([](QDialog *) { return int(QDialog::Rejected); });
    MessageBox::setRecording(true);
}

void TestMainWindowServices::cleanup()
{
    // Goes first, while the hooks that capture this fixture and the test's local variables are
    // still the ones in place.
    window.reset();
    MessageBox::setRecording(false);
    // Hooks stay installed between tests so nothing real can ever pop up; init replaces them.
    DialogRunner::setHook([](QDialog *) { return int(QDialog::Rejected); });
    FileDialog::setOpenFileHook([](const QString &, const QString &, const QString &) { return QString(); });
}

void TestMainWindowServices::openWindow()
{
    window = std::make_unique<MainWindow>();
    // Boxes raised during construction are thrown away, so tests can count those of their own
    // action from zero.
    MessageBox::takeShown();
}

// Registered under a slot name the recorder does not have, the handler cannot be invoked and openUrl
// reports the refusal as false.
void TestMainWindowServices::refuseUrls()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "refuse");
    // Expects the Qt warning about the missing slot. An expected message that does not arrive
    // fails the test, so this also proves that the window really tried to open the URL.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
}

void TestMainWindowServices::openOutputFolder_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("existing") << true;
    QTest::newRow("missing") << false;
}

void TestMainWindowServices::openOutputFolder()
{
    QFETCH(bool, exists);
    if (!exists)
        QVERIFY(QDir(outDir()).removeRecursively());
    openWindow();
    // Taken after the window is built, because building it may log lines of its own; the action
    // must then add exactly one.
    const int logBlocks = child<QPlainTextEdit>(window.get(), "log")->document()->blockCount();

    action("actionOpenOutputFolder")->trigger();

    QCOMPARE(urls.opened, QList<QUrl> { QUrl::fromLocalFile(outDir()) });
    // Asking for a missing folder must not create it as a side effect, so the folder is there
    // afterwards only if it was before.
    QCOMPARE(QFileInfo(outDir()).isDir(), exists);
    QVERIFY(MessageBox::takeShown().isEmpty());
    // A launcher that accepted the folder is all the window knows of.
    QCOMPARE(child<QPlainTextEdit>(window.get(), "log")->document()->blockCount(), logBlocks + 1);
    QCOMPARE(logLines(window.get()).last(), QStringLiteral("Asked the desktop to open: %1").arg(native(outDir())));
}

void TestMainWindowServices::openOutputFolderRefusedShowsThePath()
{
    openWindow();
    refuseUrls();
    action("actionOpenOutputFolder")->trigger();

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Warning);
    QCOMPARE(shown.first().title, QStringLiteral("Zel"));
    // The line breaks on both sides check that the path stands on a line of its own, where it can
    // be read and copied.
    QVERIFY2(shown.first().text.contains(QLatin1Char('\n') + native(outDir()) + QLatin1Char('\n')),
        qPrintable(shown.first().text));
    QCOMPARE(
        logLines(window.get()).last(), QStringLiteral("WARNING: the desktop could not open %1").arg(native(outDir())));
    QCOMPARE(child<QDockWidget>(window.get(), "logWidget")->windowTitle(), QStringLiteral("Log  -  ERR 0 / WARN 1"));
}

void TestMainWindowServices::newestVideoAcrossFolders_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    // The rows vary depth, folder name, file name and extension independently of the time. Here
    // the newer file lies deeper and sorts first by file name; in the next row it is shallower and
    // in the folder with the earlier name. Only the modification time may decide.
    QTest::newRow("newer deeper") << "20240501_100000/AIA_171/zzz.mp4"
                                  << "20240501_110000/SDO/AIA/AIA_193/aaa.mp4";
    QTest::newRow("newer shallower") << "20240501_110000/SDO/AIA/AIA_193/aaa.mp4"
                                     << "20240501_100000/b.mp4";
    QTest::newRow("newer webm") << "20240501_100000/AIA_171/AIA_171.mp4"
                                << "20240501_110000/AIA_171/AIA_171.webm";
    QTest::newRow("newer gif") << "20240501_100000/AIA_171/AIA_171.webm"
                               << "20240501_110000/AIA_171/AIA_171__ROI_01_ROI_1.gif";
    QTest::newRow("newer upper-case GIF") << "20240501_100000/AIA_171/AIA_171.mp4"
                                          << "20240501_110000/A.GIF";
}

void TestMainWindowServices::newestVideoAcrossFolders()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    writeFile(outFile(older), baseTime);
    // One minute apart, well beyond any coarse time stamps of the file system. The manifest
    // written next is an hour newer and would win if the search did not filter by extension.
    writeFile(outFile(newer), baseTime.addSecs(60));
    // Newer files that are not videos do not count.
    writeFile(outFile("20240501_100000/manifest.csv"), baseTime.addSecs(3600));
    openWindow();

    action("actionPlayLatestVideo")->trigger();

    QCOMPARE(urls.opened, QList<QUrl> { QUrl::fromLocalFile(outFile(newer)) });
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(
        logLines(window.get()).contains(QStringLiteral("Asked the desktop to open: %1").arg(native(outFile(newer)))));
}

void TestMainWindowServices::upperCaseExtension()
{
    writeFile(outFile("session/AIA_304/AIA_304.MP4"), baseTime);
    QCOMPARE(VideoFinder::latestVideo(outDir()), outFile("session/AIA_304/AIA_304.MP4"));
    openWindow();
    action("actionPlayLatestVideo")->trigger();
    QCOMPARE(urls.opened, QList<QUrl> { QUrl::fromLocalFile(outFile("session/AIA_304/AIA_304.MP4")) });
}

void TestMainWindowServices::equalTimesKeepFirstFound()
{
    const QStringList names = { "s1/one.mp4", "s2/two.mp4", "three.mp4", "s3/deep/four.MP4" };
    for (const QString &name : names)
        writeFile(outFile(name), baseTime);
    // The order in which a directory is walked depends on the file system, so the expected winner
    // is found by the same kind of walk instead of being written down here.
    QDirIterator it(outDir(), { "*.mp4", "*.MP4" }, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    QStringList order;
    while (it.hasNext())
        order << QFileInfo(it.next()).absoluteFilePath();
    // Confirms that the walk met each of the four files once, the upper-case one included, before
    // its first entry is trusted as the answer.
    QCOMPARE(order.size(), names.size());

    // With four equal times, the first file met must stay the choice; a comparison that also
    // accepted equal times would end on the last one.
    QCOMPARE(VideoFinder::latestVideo(outDir()), order.first());
}

void TestMainWindowServices::laterStrictlyNewerReplaces()
{
    const QStringList names = { "s1/one.mp4", "s2/two.mp4", "s3/three.mp4" };
    for (const QString &name : names)
        writeFile(outFile(name), baseTime);
    QDirIterator it(outDir(), { "*.mp4" }, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    QStringList order;
    while (it.hasNext())
        order << QFileInfo(it.next()).absoluteFilePath();
    QCOMPARE(order.size(), 3);
    // The last one met is one second newer; the middle one only as new as the first.
    setModified(order.last(), baseTime.addSecs(1));
    QCOMPARE(VideoFinder::latestVideo(outDir()), order.last());
}

void TestMainWindowServices::noOutputRootAsksAndPicks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("picks");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestMainWindowServices::noOutputRootAsksAndPicks()
{
    QFETCH(int, answer);
    QFETCH(bool, picks);
    QVERIFY(QDir(outDir()).removeRecursively());
    openWindow();
    // A missing output root gives an empty result from both searches, the same as a root with
    // nothing in it.
    QVERIFY(VideoFinder::latestVideo(outDir()).isEmpty());
    QVERIFY(VideoFinder::latestSessionDirectory(outDir()).isEmpty());

    // Queued before the trigger, because the question is asked and answered while the trigger is
    // still running.
    MessageBox::setNextAnswer(static_cast<QMessageBox::StandardButton>(answer));
    action("actionPlayLatestVideo")->trigger();

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Question);
    QCOMPARE(shown.first().title, QStringLiteral("Play latest video"));
    QCOMPARE(shown.first().text,
        QStringLiteral("No video (MP4, WebM or GIF) was found under:\n%1\n\nSelect a video manually?")
            .arg(native(outDir())));
    QCOMPARE(shown.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(urls.opened.isEmpty());
    // Yes opens the picker once; No must end the action without one.
    QCOMPARE(fileRequests.size(), picks ? 1 : 0);
    if (picks) {
        QCOMPARE(fileRequests.first().caption, QStringLiteral("Select video"));
        // Nothing is remembered and no video exists, so the picker falls back to the output root
        // although that folder has been removed.
        QCOMPARE(fileRequests.first().directory, outDir());
        QCOMPARE(fileRequests.first().filter,
            QStringLiteral("Videos (*.mp4 *.webm *.gif);;MP4 video (*.mp4);;WebM video (*.webm);;"
                           "Animated GIF (*.gif);;All files (*.*)"));
    }
}

void TestMainWindowServices::startFolder_data()
{
    QTest::addColumn<bool>("withVideo");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<bool>("deleteRemembered");
    QTest::addColumn<QString>("expected");
    // The rows spell out the order of preference: a remembered folder that still exists, then the
    // folder of the newest video, then the output root.
    QTest::newRow("nothing known") << false << QString() << false << outDir();
    QTest::newRow("newest video's folder") << true << QString() << false << outFile("s2/AIA_171");
    // The text "/picked" is a marker. The temporary folder is known only at run time, so
    // startFolder puts the real path in its place, both for the stored value and for the expected
    // one.
    QTest::newRow("remembered wins") << true << "/picked" << false << "/picked";
    QTest::newRow("deleted remembered, video") << true << "/picked" << true << outFile("s2/AIA_171");
    QTest::newRow("deleted remembered, no video") << false << "/picked" << true << outDir();
}

void TestMainWindowServices::startFolder()
{
    QFETCH(bool, withVideo);
    QFETCH(QString, remembered);
    QFETCH(bool, deleteRemembered);
    QFETCH(QString, expected);

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString rememberedPath = remembered.isEmpty() ? QString() : elsewhere.path() + remembered;
    if (!rememberedPath.isEmpty()) {
        QVERIFY(QDir().mkpath(rememberedPath));
        setNative(QStringLiteral("videoPlayer/lastDirectory"), rememberedPath);
        // The folder is deleted after its path was stored, which leaves the setting pointing at
        // nothing, as when a user removes the folder between two runs.
        if (deleteRemembered)
            QVERIFY(QDir(rememberedPath).removeRecursively());
    }
    if (withVideo) {
        // Two videos 10 s apart in different folders, so the expected s2/AIA_171 also shows that
        // the newest one sets the folder.
        writeFile(outFile("s1/AIA_94/old.mp4"), baseTime);
        writeFile(outFile("s2/AIA_171/new.mp4"), baseTime.addSecs(10));
    }
    if (expected == QLatin1String("/picked"))
        expected = rememberedPath;
    openWindow();

    // The file answer is still empty from init, so the picker counts as canceled and only the
    // folder it was offered matters here.
    action("actionPlaySelectedVideo")->trigger();

    QCOMPARE(fileRequests.size(), 1);
    QCOMPARE(fileRequests.first().directory, expected);
    // The same rule asked of VideoFinder directly, with the newest video passed in; both routes
    // must agree.
    QCOMPARE(
        VideoFinder::videoStartFolder(outDir(), withVideo ? outFile("s2/AIA_171/new.mp4") : QString(), rememberedPath),
        expected);
}

void TestMainWindowServices::canceledPickerChangesNothing_data()
{
    QTest::addColumn<bool>("withStoredFolder");
    QTest::newRow("empty store") << false;
    QTest::newRow("stored folder") << true;
}

void TestMainWindowServices::canceledPickerChangesNothing()
{
    QFETCH(bool, withStoredFolder);
    QTemporaryDir stored;
    QVERIFY(stored.isValid());
    if (withStoredFolder)
        setNative(QStringLiteral("videoPlayer/lastDirectory"), stored.path());
    writeFile(outFile("s1/AIA_94/a.mp4"), baseTime);
    openWindow();
    fileAnswer.clear();

    action("actionPlaySelectedVideo")->trigger();

    QCOMPARE(fileRequests.size(), 1);
    // Canceling must not create the key when it was absent, nor drop it when it was there. The
    // next check covers a changed value.
    QCOMPARE(nativeContains(QStringLiteral("videoPlayer/lastDirectory")), withStoredFolder);
    if (withStoredFolder)
        QCOMPARE(nativeValue(QStringLiteral("videoPlayer/lastDirectory")).toString(), stored.path());
    QVERIFY(urls.opened.isEmpty());
    QVERIFY(MessageBox::takeShown().isEmpty());
}

void TestMainWindowServices::pickedVideoIsRememberedAndPlayed()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // The space in the file name takes part in the checks of the URL, the log line and the stored
    // folder, none of which may alter it.
    const QString video = elsewhere.filePath(QStringLiteral("clips/Flare Movie.mp4"));
    writeFile(video, baseTime);
    openWindow();
    fileAnswer = video;

    action("actionPlaySelectedVideo")->trigger();

    // What is remembered is the folder of the picked file, not the file itself.
    QCOMPARE(nativeValue(QStringLiteral("videoPlayer/lastDirectory")).toString(), elsewhere.filePath("clips"));
    QCOMPARE(urls.opened, QList<QUrl> { QUrl::fromLocalFile(video) });
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(logLines(window.get()).last(), QStringLiteral("Asked the desktop to open: %1").arg(native(video)));

    // The next pick starts where this one ended.
    action("actionPlaySelectedVideo")->trigger();
    QCOMPARE(fileRequests.last().directory, elsewhere.filePath("clips"));
}

void TestMainWindowServices::pickedVideoMissing()
{
    openWindow();
    // Nothing creates this file, so the picker returns a path that does not exist, as if the video
    // had vanished after being chosen.
    fileAnswer = outFile("gone/never.mp4");

    action("actionPlaySelectedVideo")->trigger();

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Warning);
    QCOMPARE(shown.first().title, QStringLiteral("Play video"));
    QCOMPARE(shown.first().text, QStringLiteral("Video file not found:\n%1").arg(native(fileAnswer)));
    QCOMPARE(shown.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(urls.opened.isEmpty());
    QVERIFY(!logLines(window.get()).join('\n').contains(QStringLiteral("Asked the desktop to open")));
}

void TestMainWindowServices::refusingHandler_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The %1 is kept in the table and filled in by refusingHandler, since the full paths are not
    // known until run time.
    QTest::newRow("video") << "actionPlayLatestVideo"
                           << "Play video"
                           << "The system video player could not open:\n%1";
    QTest::newRow("help") << "actionHelpZel"
                          << "Zel help"
                          << "The system browser could not open:\n%1";
}

void TestMainWindowServices::refusingHandler()
{
    QFETCH(QString, actionName);
    QFETCH(QString, title);
    QFETCH(QString, text);
    const QString video = outFile("20240501_100000/AIA_171/AIA_171.mp4");
    // Both files are written whichever row runs, so the box can only be about the refusing desktop
    // and not about a missing file.
    writeFile(video, baseTime);
    writeFile(helpPage(), baseTime, "<html><body>help</body></html>");
    const QString expectedPath = actionName == QLatin1String("actionHelpZel") ? helpPage() : video;
    openWindow();
    refuseUrls();

    action(actionName.toLatin1().constData())->trigger();

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Warning);
    QCOMPARE(shown.first().title, title);
    QCOMPARE(shown.first().text, text.arg(native(expectedPath)));
    QCOMPARE(shown.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The log line for a handed-over file belongs to an accepted request alone; a refused one must
    // not claim it.
    QVERIFY(!logLines(window.get()).join('\n').contains(QStringLiteral("Asked the desktop to open")));
}

void TestMainWindowServices::helpPageOpens()
{
    writeFile(helpPage(), baseTime, "<html><body>help</body></html>");
    openWindow();
    action("actionHelpZel")->trigger();
    QCOMPARE(urls.opened, QList<QUrl> { QUrl::fromLocalFile(helpPage()) });
    QVERIFY(MessageBox::takeShown().isEmpty());
}

void TestMainWindowServices::missingHelpPage()
{
    openWindow();
    action("actionHelpZel")->trigger();

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Warning);
    QCOMPARE(shown.first().title, QStringLiteral("Zel help"));
    QCOMPARE(shown.first().text, QStringLiteral("Help file not found:\n%1").arg(native(helpPage())));
    QVERIFY(urls.opened.isEmpty());
}

void TestMainWindowServices::licenseDialog()
{
    // Declared before the dialog, so the dialog is destroyed first and removes itself from its
    // parent, which then has no stack object left to delete.
    QWidget parent;
    LicenseDialog dialog(&parent);
    QCOMPARE(dialog.objectName(), QStringLiteral("LicenseDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Zel Freeware License"));
    QCOMPARE(dialog.size(), QSize(820, 640));
    QCOMPARE(dialog.minimumSize(), QSize(640, 480));

    auto *layout = dialog.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    QVERIFY(layout);
    QCOMPARE(dialog.layout(), layout);
    auto *title = child<QLabel>(&dialog, "titleLabel");
    auto *text = child<QPlainTextEdit>(&dialog, "licenseText");
    auto *buttons = child<QDialogButtonBox>(&dialog, "buttonBox");
    QCOMPARE(layout->count(), 3);
    QCOMPARE(layout->itemAt(0)->widget(), title);
    QCOMPARE(layout->itemAt(1)->widget(), text);
    QCOMPARE(layout->itemAt(2)->widget(), buttons);

    QVERIFY(title->wordWrap());
    QCOMPARE(title->textFormat(), Qt::RichText);
    QVERIFY(title->text().contains(QStringLiteral("font-size:14pt; font-weight:bold;")));
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(buttons->orientation(), Qt::Horizontal);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Close));

    QFile resource(QStringLiteral(":/Zel/LICENSE.txt"));
    // Text mode turns CRLF line ends into plain newlines, which is how toPlainText returns them;
    // without it the comparison could fail on line ends alone.
    QVERIFY(resource.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString licence = QString::fromUtf8(resource.readAll());
    QVERIFY(licence.startsWith(QStringLiteral("Zel - Freeware Licence")));
    QCOMPARE(text->toPlainText(), licence);

    // Shown from its first line, even when the text is taller than the view.
    dialog.resize(dialog.minimumSize());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(text->textCursor().position(), 0);
    QCOMPARE(text->verticalScrollBar()->value(), 0);
    // Asks which text block lies just inside the top left corner, so the first line is checked as
    // actually displayed and not only through the scroll bar value.
    QCOMPARE(text->cursorForPosition(QPoint(4, 4)).blockNumber(), 0);
}

void TestMainWindowServices::licenseCloseButtonRejects()
{
    LicenseDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPushButton *close = child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Close);
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // Polls for up to 5 s, since hiding may need the event loop to run after the click.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // The same dialog is shown a second time to check that the Escape key closes it as well.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
}

void TestMainWindowServices::licenseNoticeWhenResourceUnreadable()
{
    // Reads a resource path that does not exist. The reader must then return a readable notice
    // that names the program, not an empty text and not the licence itself.
    const QString notice = LicenseDialog::readLicenseText(QStringLiteral(":/Zel/NO-SUCH-LICENSE.txt"));
    QVERIFY(!notice.trimmed().isEmpty());
    QVERIFY(!notice.startsWith(QStringLiteral("Zel - Freeware Licence")));
    QVERIFY(notice.contains(QStringLiteral("Zel")));
}

void TestMainWindowServices::showLicenseRunsOneDialog()
{
    openWindow();
    // A QPointer turns null by itself when its object is destroyed, which lets the test see after
    // the trigger whether the dialog was deleted.
    QPointer<QDialog> seen;
    int runs = 0;
    DialogRunner::setHook([&](QDialog *dialog) {
        ++runs;
        seen = dialog;
        // QVERIFY and QCOMPARE leave the function with a bare return on failure, which a hook
        // returning int cannot contain; the inner lambda returns nothing and so can hold them.
        [&] {
            QVERIFY(qobject_cast<LicenseDialog *>(dialog));
            QCOMPARE(dialog->parentWidget(), window.get());
        }();
        return int(QDialog::Rejected);
    });

    action("actionLicense")->trigger();

    // Counted as well as checked, because a hook that never ran would leave the pointer null and
    // let the last check pass on its own.
    QCOMPARE(runs, 1);
    QVERIFY2(seen.isNull(), "the licence dialog outlived its run");
}

void TestMainWindowServices::createRoiVideoWithoutSession_data()
{
    QTest::addColumn<bool>("rootExists");
    QTest::newRow("empty output root") << true;
    QTest::newRow("no output root") << false;
}

void TestMainWindowServices::createRoiVideoWithoutSession()
{
    QFETCH(bool, rootExists);
    if (!rootExists)
        QVERIFY(QDir(outDir()).removeRecursively());
    openWindow();
    QString sessionText;
    QString status;
    // Starts with a non-empty text so that the final isEmpty check passes only if the hook ran and
    // read an empty session folder from the tool.
    QString loaded = QStringLiteral("unset");
    DialogRunner::setHook([&](QDialog *dialog) {
        if (auto *roi = qobject_cast<RoiVideoDialog *>(dialog)) {
            // The values are copied out while the dialog is alive; after the trigger there may be
            // no dialog left to ask.
            sessionText = child<QLineEdit>(roi, "sessionEdit")->text();
            status = child<QLabel>(roi, "statusLabel")->text();
            loaded = roi->sessionDirectory();
        }
        return int(QDialog::Rejected);
    });

    action("actionCreateRoiVideo")->trigger();

    // With no session to load, the field still offers the output root as a starting point, even
    // when that folder does not exist.
    QCOMPARE(sessionText, outDir());
    QCOMPARE(status, QStringLiteral("Select a Zel acquisition session containing the original PNG frames."));
    QVERIFY(loaded.isEmpty());
    QVERIFY(MessageBox::takeShown().isEmpty());
}

void TestMainWindowServices::createRoiVideoNewestSession()
{
    SessionFixture older(outFile("20240501_100000"));
    older.addSourceWithFrames(171, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), 2, QSize(64, 64));
    older.writeAll();
    SessionFixture newer(outFile("20240501_110000"));
    newer.addSourceWithFrames(193, QStringLiteral("AIA 193"), QStringLiteral("AIA_193"), 2, QSize(64, 64));
    newer.writeAll();
    // The newer session has the older name: only the record's time counts.
    setModified(older.filePath("session.json"), baseTime.addSecs(120));
    // The times are set after both sessions are fully written, because writing session.json again
    // would replace them. The folder named 110000 gets +0 s and the one named 100000 gets +120 s,
    // so the latter is expected.
    setModified(newer.filePath("session.json"), baseTime);
    const QString expected = older.directory();
    QCOMPARE(VideoFinder::latestSessionDirectory(outDir()), expected);

    openWindow();
    QPointer<QDialog> seen;
    QString loaded;
    bool modal = false;
    QWidget *parent = nullptr;
    DialogRunner::setHook([&](QDialog *dialog) {
        seen = dialog;
        if (auto *roi = qobject_cast<RoiVideoDialog *>(dialog)) {
            // Read inside the hook, before the dialog would run, so the newest session must
            // already be loaded when the tool is handed over.
            loaded = roi->sessionDirectory();
            modal = roi->isModal();
            parent = roi->parentWidget();
            // A real line of the tool: saving the (empty) ROI set logs where it went.
            child<QPushButton>(roi, "saveRoisButton")->click();
        }
        return int(QDialog::Rejected);
    });

    action("actionCreateRoiVideo")->trigger();

    QCOMPARE(loaded, expected);
    QVERIFY(modal);
    QCOMPARE(parent, window.get());
    QVERIFY2(seen.isNull(), "the ROI tool outlived its run");
    // The line was logged by the tool but is looked for in the window's log, which proves that the
    // two are connected. It also shows that the file goes into the loaded session's own folder.
    const QString savedLine = QStringLiteral("ROI definitions saved: %1").arg(native(expected + "/rois.json"));
    QVERIFY2(logLines(window.get()).contains(savedLine), qPrintable(logLines(window.get()).join('\n')));
}

// Both UrlRecorder and the test class carry Q_OBJECT inside a .cpp file, so the moc output has to
// be included after their definitions.
ZEL_UI_TEST_MAIN(TestMainWindowServices)
#include "tst_mainwindowservices.moc"
