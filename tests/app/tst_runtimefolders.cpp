/*
 * Gives decideRuntimeFolders() made-up facts about a machine and checks the folders it picks, then
 * passes such results on to resolveRuntimePath() and runtimeFoldersNote(). Since the facts are
 * plain values, cases such as a writable folder under /usr can be tested without being root.
 * installedInputs() is the common starting point outside the decision table; tests change the few
 * fields they are about.
 */
#include "app/RuntimeFolders.h"

#include <QTest>

// Where Zel keeps its files: the portable folder when the program folder is writable, the
// user's XDG folders for an installed program.
class TestRuntimeFolders : public QObject {
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void userPaths_data();
    void userPaths();
    void portablePathsStayBesideTheProgram();
    void noteOnlyForInstalledProgram();
};

namespace {

// A packaged program: a read-only folder under /usr with no bin folder of its own. The XDG fields
// are not set here, so the defaults below the home folder apply.
RuntimeFolderInputs installedInputs()
{
    RuntimeFolderInputs inputs;
    inputs.applicationDirectory = QStringLiteral("/usr/lib/zel");
    inputs.applicationDirectoryWritable = false;
    inputs.binFolderExists = false;
    inputs.home = QStringLiteral("/home/ada");
    inputs.userPicturesDir = QStringLiteral("/home/ada/Pictures");
    inputs.userPicturesDirExists = true;
    return inputs;
}

RuntimeFolders installedFolders()
{
    return decideRuntimeFolders(installedInputs());
}

} // namespace

// The first seven columns are inputs and the last four are the expected result. Together the rows
// fix the order in which the rules win.
void TestRuntimeFolders::decision_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("binExists");
    QTest::addColumn<QString>("xdgConfigHome");
    QTest::addColumn<QString>("xdgPicturesDir");
    QTest::addColumn<QString>("userPictures");
    QTest::addColumn<bool>("userPicturesExists");
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("toolsFromPath");

    const QString pics = QStringLiteral("/home/ada/Pictures");
    // A writable program folder keeps everything beside the program, in sys and out.
    QTest::newRow("writable portable folder") << "/home/ada/zel" << true << true << ""
                                              << "" << pics << true << true << "/home/ada/zel/sys"
                                              << "/home/ada/zel/out" << false;
    // Portable mode ignores the XDG variables. It also never takes tools from the PATH, even
    // though bin is missing in this row.
    QTest::newRow("portable folder keeps its own even with XDG set")
        << "/home/ada/zel" << true << false << "/x/config"
        << "/x/pics" << pics << true << true << "/home/ada/zel/sys"
        << "/home/ada/zel/out" << false;
    // Not being writable is enough to move settings and output to the user's folders, but an
    // existing bin folder is still used for the tools.
    QTest::newRow("read-only folder") << "/opt/zel" << false << true << ""
                                      << "" << pics << true << false << "/home/ada/.config/zel"
                                      << "/home/ada/Pictures/Zel" << false;
    // Tools come from the PATH only when both hold: the program is not portable and it has no bin
    // folder.
    QTest::newRow("package without bin") << "/usr/lib/zel" << false << false << ""
                                         << "" << pics << true << false << "/home/ada/.config/zel"
                                         << "/home/ada/Pictures/Zel" << true;
    // Root can write almost anywhere, so writability alone would make a packaged program portable
    // for root and put its files under /usr.
    QTest::newRow("under /usr even when writable (root)") << "/usr/lib/zel" << true << false << ""
                                                          << "" << pics << true << false << "/home/ada/.config/zel"
                                                          << "/home/ada/Pictures/Zel" << true;
    // The system folder test has to compare whole path parts, because "/usrlocal" also begins with
    // "/usr".
    QTest::newRow("/usrlocal is no system folder") << "/usrlocal/zel" << true << true << ""
                                                   << "" << pics << true << true << "/usrlocal/zel/sys"
                                                   << "/usrlocal/zel/out" << false;
    // The trailing slash must not end up doubled in the result.
    QTest::newRow("XDG_CONFIG_HOME") << "/usr/lib/zel" << false << false << "/tmp/cfg/"
                                     << "" << pics << true << false << "/tmp/cfg/zel"
                                     << "/home/ada/Pictures/Zel" << true;
    // The XDG rules count only absolute paths as valid, so "cfg" is dropped and the default
    // ~/.config is used.
    QTest::newRow("relative XDG_CONFIG_HOME is ignored") << "/usr/lib/zel" << false << false << "cfg"
                                                         << "" << pics << true << false << "/home/ada/.config/zel"
                                                         << "/home/ada/Pictures/Zel" << true;
    // The variable wins over the user's configured pictures folder, and "Zel" is still added below
    // it.
    QTest::newRow("XDG_PICTURES_DIR from the environment")
        << "/usr/lib/zel" << false << false << ""
        << "/data/img" << pics << true << false << "/home/ada/.config/zel"
        << "/data/img/Zel" << true;
    // A missing pictures folder is not used as a parent; the output goes directly below the home
    // folder.
    QTest::newRow("pictures folder missing: home") << "/usr/lib/zel" << false << false << ""
                                                   << "" << pics << false << false << "/home/ada/.config/zel"
                                                   << "/home/ada/Zel" << true;
    // xdg-user-dirs points a disabled folder at the home folder itself, so this has to end in the
    // same place as a missing one.
    QTest::newRow("pictures folder is the home") << "/usr/lib/zel" << false << false << ""
                                                 << ""
                                                 << "/home/ada" << true << false << "/home/ada/.config/zel"
                                                 << "/home/ada/Zel" << true;
    // The folder name depends on the user's language, so it must come from the input and not be a
    // fixed "Pictures".
    QTest::newRow("user-dirs pictures folder") << "/usr/lib/zel" << false << false << ""
                                               << ""
                                               << "/home/ada/Bilder" << true << false << "/home/ada/.config/zel"
                                               << "/home/ada/Bilder/Zel" << true;
}

void TestRuntimeFolders::decision()
{
    QFETCH(QString, appDir);
    QFETCH(bool, writable);
    QFETCH(bool, binExists);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, xdgPicturesDir);
    QFETCH(QString, userPictures);
    QFETCH(bool, userPicturesExists);

    RuntimeFolderInputs inputs;
    inputs.applicationDirectory = appDir;
    inputs.applicationDirectoryWritable = writable;
    inputs.binFolderExists = binExists;
    inputs.home = QStringLiteral("/home/ada");
    inputs.xdgConfigHome = xdgConfigHome;
    inputs.xdgPicturesDir = xdgPicturesDir;
    inputs.userPicturesDir = userPictures;
    inputs.userPicturesDirExists = userPicturesExists;
    const RuntimeFolders folders = decideRuntimeFolders(inputs);

    // QTEST compares with the column of that name in the current row.
    QTEST(folders.portable, "portable");
    QTEST(folders.settingsDirectory, "settings");
    QTEST(folders.outputDirectory, "output");
    QTEST(folders.toolsFromPath, "toolsFromPath");
    // The program folder is passed through unchanged in both modes, since tools and the help page
    // are looked up from it.
    QCOMPARE(folders.applicationDirectory, appDir);
}

// All rows are resolved for the installed program, where the first part of a relative path decides
// which folder replaces it.
void TestRuntimeFolders::userPaths_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("expected");

    // "sys" itself is replaced by the settings folder, so it does not appear in the result.
    QTest::newRow("settings file") << "sys/zel.ini"
                                   << "/home/ada/.config/zel/zel.ini";
    QTest::newRow("catalog cache") << "sys/helioviewer_sources.json"
                                   << "/home/ada/.config/zel/helioviewer_sources.json";
    QTest::newRow("output root") << "out"
                                 << "/home/ada/Pictures/Zel";
    // Only the leading "out" is replaced and the rest is kept below it.
    QTest::newRow("below the output root") << "out/solar"
                                           << "/home/ada/Pictures/Zel/solar";
    // This holds although these folders say that tools come from the PATH; resolving a path does
    // not take that flag into account.
    QTest::newRow("tools stay with the program") << "bin/curl"
                                                 << "/usr/lib/zel/bin/curl";
    QTest::newRow("help page stays with the program") << "doc/help.html"
                                                      << "/usr/lib/zel/doc/help.html";
    // An installed program cannot write beside itself, so other relative paths start from the home
    // folder.
    QTest::newRow("other relative paths from the home") << "sessions/sun"
                                                        << "/home/ada/sessions/sun";
    // The path has to be cleaned before its first part is looked at: "./out/../sys/x.json" is
    // "sys/x.json" and belongs to the settings, not the output.
    QTest::newRow("dot parts") << "./out/../sys/x.json"
                               << "/home/ada/.config/zel/x.json";
    // An absolute path is not moved to another folder, only tidied.
    QTest::newRow("absolute path cleaned") << "/srv//zel/./out"
                                           << "/srv/zel/out";
}

void TestRuntimeFolders::userPaths()
{
    QFETCH(QString, configured);
    QTEST(resolveRuntimePath(installedFolders(), configured), "expected");
}

void TestRuntimeFolders::portablePathsStayBesideTheProgram()
{
    RuntimeFolderInputs inputs = installedInputs();
    // These two fields are enough to turn the installed case into a portable one.
    inputs.applicationDirectory = QStringLiteral("/home/ada/zel");
    inputs.applicationDirectoryWritable = true;
    const RuntimeFolders folders = decideRuntimeFolders(inputs);
    QCOMPARE(resolveRuntimePath(folders, QStringLiteral("sys/zel.ini")), QStringLiteral("/home/ada/zel/sys/zel.ini"));
    QCOMPARE(resolveRuntimePath(folders, QStringLiteral("out")), QStringLiteral("/home/ada/zel/out"));
    // The same kind of path goes to the home folder when installed, but stays beside a portable
    // program.
    QCOMPARE(resolveRuntimePath(folders, QStringLiteral("sessions")), QStringLiteral("/home/ada/zel/sessions"));
}

void TestRuntimeFolders::noteOnlyForInstalledProgram()
{
    RuntimeFolderInputs inputs = installedInputs();
    inputs.applicationDirectoryWritable = true;
    inputs.applicationDirectory = QStringLiteral("/home/ada/zel");
    // A portable program has nothing unusual to tell, so the note is empty.
    QVERIFY(runtimeFoldersNote(decideRuntimeFolders(inputs)).isEmpty());

    // The whole text is compared because the user reads it, so any change of wording has to be
    // made here too.
    QCOMPARE(runtimeFoldersNote(installedFolders()),
        QStringLiteral("Zel runs installed in /usr/lib/zel: settings and catalog cache are kept in "
                       "/home/ada/.config/zel, sessions in /home/ada/Pictures/Zel, and curl and ffmpeg are taken "
                       "from the PATH."));
    // With its own bin folder the program does not use the PATH, and the part about curl and
    // ffmpeg drops out of the sentence.
    inputs = installedInputs();
    inputs.binFolderExists = true;
    QCOMPARE(runtimeFoldersNote(decideRuntimeFolders(inputs)),
        QStringLiteral("Zel runs installed in /usr/lib/zel: settings and catalog cache are kept in "
                       "/home/ada/.config/zel, sessions in /home/ada/Pictures/Zel."));
}

QTEST_GUILESS_MAIN(TestRuntimeFolders)
#include "tst_runtimefolders.moc"
