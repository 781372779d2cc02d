/*
 * Builds the Debian package once, unpacks it and lets each test inspect or run the result.
 * initTestCase fills the shared state: the scratch folder, the path of the package and, for root,
 * the command prefix that drops privileges. The tests then read the control data, the unpacked
 * files or the output of the installed programs. Data-driven tests take their rows from the
 * function of the same name ending in _data. The last test runs whole commands against a fake
 * server and compares the unpacked tree before and after.
 */
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

// The Debian package as a user gets it: built with cpack, unpacked into a scratch root with
// dpkg-deb, and run by an unprivileged user whose home and XDG folders lie in a temporary folder.
class TestZelCliPackage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase first and cleanupTestCase last, and runs the other slots in the
    // order declared here. If initTestCase skips or fails, none of the tests between them run, so
    // they may rely on scratch, package and runAs without checking them.
    void initTestCase();
    void cleanupTestCase();
    void packageControl();
    void packageFiles_data();
    void packageFiles();
    void helpPicturesShow_data();
    void helpPicturesShow();
    void desktopFilesValidate_data();
    void desktopFilesValidate();
    void manualListsEveryOption_data();
    void manualListsEveryOption();
    void completion_data();
    void completion();
    void sourcesAndSessionInUserFolders();

private:
    QString rootPath(const QString &relative) const { return QDir(root()).absoluteFilePath(relative); }
    // Dereferences scratch, as home() does, so neither may be called before initTestCase has
    // created the folder.
    QString root() const { return scratch->filePath(QStringLiteral("root")); }
    QString home() const { return scratch->filePath(QStringLiteral("home")); }
    // Runs usr/bin/zel-cli from the unpacked tree with a fixed environment, under runAs if that is
    // set. The timeout is in milliseconds, two minutes by default.
    CliRun runInstalled(const QStringList &arguments, int timeoutMs = 120000);
    static QStringList listTree(const QString &folder);

    // Stays null when initTestCase skips before creating it. Its destructor deletes the folder
    // with the package, the unpacked tree and the home inside it.
    std::unique_ptr<QTemporaryDir> scratch;
    // Absolute path of the one .deb that cpack built; packageControl reads its control fields from
    // here.
    QString package;
    QStringList runAs; // setpriv and its options when the tests run as root
};

namespace {

// Runs a tool to its end and returns true only if it started, finished in time and exited normally
// with code 0. The output is handed over on failure as well, so that callers can show it as the
// message of a failed check.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
    const QString &workingDirectory = QString())
{
    QProcess process;
    // Error messages arrive in the same buffer as normal output, so a failed check shows what the
    // tool complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // Building the package strips the programs and reads their library needs: allow it some time.
    const bool done = process.waitForFinished(240000);
    if (output)
        *output = process.readAll();
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Nobody may write the unpacked tree: it stands for the root-owned files of an installed package.
void setTreeWritable(const QString &folder, bool writable)
{
    // The iterator does not return the start folder itself, so the list begins with it. Paths are
    // collected before any permission changes, which keeps the walk apart from the changes.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList entries { folder };
    while (it.hasNext())
        entries << it.next();
    for (const QString &entry : qAsConst(entries)) {
        const QFileInfo info(entry);
        // QFile::setPermissions follows links: usr/bin/zel would lead to usr/lib/zel/zel, which
        // has its own entry, and a link pointing out of the tree would change a file of the host.
        if (info.isSymLink())
            continue;
        QFile::Permissions permissions = info.permissions();
        // Qt reports the owner's write bit as WriteOwner and, for the user running the test, also
        // as WriteUser, and either flag sets it again. Both have to go. A folder with mode 755
        // becomes 555 and returns to 755 when made writable; write bits of group and others are
        // not restored.
        const QFile::Permissions write = QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
        permissions = writable ? (permissions | QFile::WriteOwner | QFile::WriteUser) : (permissions & ~write);
        QFile::setPermissions(entry, permissions);
    }
}

} // namespace

// Prepares everything the tests share, in a fixed order: look for the tools, choose the user,
// build, unpack, create the home, and only then lock the tree. Locking has to come last because
// dpkg-deb must still write into the tree.
void TestZelCliPackage::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    if (dpkgDeb.isEmpty())
        QSKIP("dpkg-deb is not installed");
    // cpack needs dpkg-shlibdeps to work out the library dependencies that packageControl looks
    // for.
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        QSKIP("dpkg-shlibdeps (dpkg-dev) is not installed");
    if (::geteuid() == 0) {
        // Root writes anywhere; the installed program is run as nobody, as a user would run it.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root without setpriv to run the package as a user");
        // setpriv asks for a decision about supplementary groups when the group changes; clearing
        // them also takes away those inherited from root. The list is a prefix: runInstalled
        // appends the program and its arguments.
        runAs = QStringList { setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups") };
    }

    // QTemporaryDir creates its folder for the owner alone (mode 700). The permissions set below
    // amount to 755, which lets another user pass through without writing there.
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    // The user running the package has to reach their home inside the scratch folder.
    QVERIFY(QFile::setPermissions(scratch->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther));

    // A new folder in scratch keeps packages from earlier builds out of the listing, so the count
    // of exactly one below refers to this run.
    const QString packages = scratch->filePath(QStringLiteral("cpack"));
    QByteArray output;
    QVERIFY2(runTool(QStringLiteral(ZEL_CPACK_COMMAND),
                 { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), packages,
                     QStringLiteral("--config"), QStringLiteral(ZEL_BINARY_DIR "/CPackConfig.cmake") },
                 &output, QStringLiteral(ZEL_BINARY_DIR)),
        output.constData());
    const QStringList built = QDir(packages).entryList({ QStringLiteral("zel_*.deb") }, QDir::Files);
    QCOMPARE(built.size(), 1);
    package = QDir(packages).absoluteFilePath(built.constFirst());
    // Accepts a name such as zel_1.2.3_amd64.deb. A version of two parts, or one with a revision
    // such as 1.2.3-1, fails here.
    QVERIFY2(QRegularExpression(QStringLiteral("^zel_\\d+\\.\\d+\\.\\d+_[a-z0-9]+\\.deb$"))
                 .match(built.constFirst())
                 .hasMatch(),
        qPrintable(built.constFirst()));

    // The option -x only extracts the files: no package scripts run and the package database of
    // the system stays as it is. Thus root privileges are not needed.
    QVERIFY2(runTool(dpkgDeb, { QStringLiteral("-x"), package, root() }, &output), output.constData());
    QVERIFY(QDir().mkpath(home()));
    // With a usual mode of 755 this gives 757: user 65534 may create entries in the home although
    // root made it.
    QVERIFY(QFile::setPermissions(home(), QFile::permissions(home()) | QFile::WriteOther | QFile::ExeOther));
    setTreeWritable(root(), false);
}

// Runs after a skipped or failed initTestCase too, hence the check for null. The folders need
// their write bit back, since an ordinary user cannot delete entries from a read-only folder and
// QTemporaryDir would leave the tree behind.
void TestZelCliPackage::cleanupTestCase()
{
    if (scratch)
        setTreeWritable(root(), true);
}

void TestZelCliPackage::packageControl()
{
    QByteArray depends;
    // The pattern below matches whole package names in the comma-separated list: in "libcurl4,
    // curl (>= 7.84)" the name curl is found in the second entry, not inside libcurl4.
    QVERIFY(
        runTool(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), package, QStringLiteral("Depends") }, &depends));
    // The tools Zel runs by name, and the libraries dpkg-shlibdeps found in the programs.
    for (const char *needed : { "curl", "ffmpeg", "ca-certificates", "libqt5core5a", "libqt5widgets5", "libc6" })
        QVERIFY2(QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(QLatin1String(needed)))
                     .match(QString::fromUtf8(depends.trimmed()))
                     .hasMatch(),
            qPrintable(QStringLiteral("%1 missing in: %2").arg(QLatin1String(needed), QString::fromUtf8(depends))));
    // The status line curl writes after each transfer names an answer header, which older curls cannot.
    QVERIFY2(QString::fromUtf8(depends).contains(QStringLiteral("curl (>= 7.84)")), depends.constData());
}

void TestZelCliPackage::packageFiles_data()
{
    // Paths are relative to the unpacked root. A link target is written as it stands in the link,
    // relative to the folder holding the link.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("linkTarget"); // empty: a plain file

    QTest::newRow("zel") << "usr/bin/zel"
                         << "../lib/zel/zel";
    QTest::newRow("zel-cli") << "usr/bin/zel-cli"
                             << "../lib/zel/zel-cli";
    QTest::newRow("program") << "usr/lib/zel/zel-cli"
                             << "";
    QTest::newRow("catalog snapshot") << "usr/lib/zel/sys/helioviewer_sources.json"
                                      << "";
    QTest::newRow("help page") << "usr/lib/zel/doc/help.html"
                               << "";
    QTest::newRow("help in the documentation") << "usr/share/doc/zel/help.html"
                                               << "../../../lib/zel/doc/help.html";
    QTest::newRow("help pictures in the documentation") << "usr/share/doc/zel/images"
                                                        << "../../../lib/zel/doc/images";
    QTest::newRow("copyright") << "usr/share/doc/zel/copyright"
                               << "";
    QTest::newRow("changelog") << "usr/share/doc/zel/changelog.gz"
                               << "";
    QTest::newRow("menu entry") << "usr/share/applications/zel.desktop"
                                << "";
    QTest::newRow("icon") << "usr/share/icons/hicolor/256x256/apps/zel.png"
                          << "";
    QTest::newRow("metainfo") << "usr/share/metainfo/org.kavoline.Zel.metainfo.xml"
                              << "";
    QTest::newRow("zel(1)") << "usr/share/man/man1/zel.1.gz"
                            << "";
    QTest::newRow("zel-cli(1)") << "usr/share/man/man1/zel-cli.1.gz"
                                << "";
    QTest::newRow("completion") << "usr/share/bash-completion/completions/zel-cli"
                                << "";
}

void TestZelCliPackage::packageFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, linkTarget);
    const QFileInfo info(rootPath(path));
    // For a link, exists() asks about the target, so a dangling link fails here before its text is
    // compared.
    QVERIFY2(info.exists(), qPrintable(path));
    if (linkTarget.isEmpty()) {
        QVERIFY(!info.isSymLink());
        QVERIFY(info.size() > 0);
    } else {
        QVERIFY(info.isSymLink());
        // symLinkTarget returns an absolute path even for a relative link, so the expected target
        // is resolved from the link's folder first: usr/bin with ../lib/zel/zel-cli gives
        // usr/lib/zel/zel-cli below the root.
        QCOMPARE(QFile::symLinkTarget(rootPath(path)),
            QFileInfo(QFileInfo(rootPath(path)).absolutePath() + "/" + linkTarget).absoluteFilePath());
    }
    // No tools and no settings travel with the package: the system's are used, the user's are made.
    QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral("usr/lib/zel/bin"))));
    QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral("usr/lib/zel/sys/zel.ini"))));
}

void TestZelCliPackage::helpPicturesShow_data()
{
    QTest::addColumn<QString>("folder"); // where a user opens help.html
    QTest::newRow("beside the program") << "usr/lib/zel/doc";
    // Here both the page and its images folder are links into usr/lib/zel/doc. Without the second
    // link the page would open but its relative pictures would not be found.
    QTest::newRow("documentation") << "usr/share/doc/zel";
}

// A browser resolves the page's relative pictures against the folder it opened the page in.
void TestZelCliPackage::helpPicturesShow()
{
    QFETCH(QString, folder);
    QFile page(rootPath(folder + QStringLiteral("/help.html")));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString html = QString::fromUtf8(page.readAll());
    // Captures only plain relative sources. A colon, question mark or hash in the value prevents a
    // match, which leaves out web addresses and data: URIs.
    const QRegularExpression picture(QStringLiteral("<img[^>]*\\ssrc=\"([^\":?#]+)\""));
    int pictures = 0;
    for (auto it = picture.globalMatch(html); it.hasNext(); ++pictures) {
        const QString relative = it.next().captured(1);
        // QImage is null both for a missing file and for one it cannot decode, so each picture has
        // to exist and be readable.
        const QImage image(QDir(rootPath(folder)).absoluteFilePath(relative));
        QVERIFY2(!image.isNull(), qPrintable(folder + QLatin1Char('/') + relative));
    }
    // Without this a page with no matching picture would pass, as the loop would have checked
    // nothing.
    QVERIFY(pictures >= 1);
}

void TestZelCliPackage::desktopFilesValidate_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("path");
    // With --no-net appstreamcli does not look up the addresses in the metainfo, so the result
    // does not depend on a connection.
    QTest::newRow("metainfo") << "appstreamcli" << QStringList { "validate", "--no-net" }
                              << "usr/share/metainfo/org.kavoline.Zel.metainfo.xml";
    QTest::newRow("menu entry") << "desktop-file-validate" << QStringList {} << "usr/share/applications/zel.desktop";
}

void TestZelCliPackage::desktopFilesValidate()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, options);
    QFETCH(QString, path);
    // The validators are optional on a build machine: a missing one skips its row and leaves the
    // other to run.
    const QString program = QStandardPaths::findExecutable(validator);
    if (program.isEmpty())
        QSKIP("the validator is not installed");
    QByteArray output;
    QVERIFY2(runTool(program, options + QStringList { rootPath(path) }, &output), output.constData());
}

void TestZelCliPackage::manualListsEveryOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    for (const char *command : { "sources", "acquire", "roi", "resume", "report" })
        QTest::newRow(command) << QStringList { QString::fromLatin1(command), QStringLiteral("--help") };
}

// Takes the options from the program's own help and looks for each in the manual page, so an
// option added to the program without an entry in the manual fails here.
void TestZelCliPackage::manualListsEveryOption()
{
    QFETCH(QStringList, arguments);
    QByteArray help;
    QVERIFY(runTool(rootPath(QStringLiteral("usr/lib/zel/zel-cli")), arguments, &help));
    QByteArray page;
    QVERIFY(runTool(QStringLiteral("gzip"),
        { QStringLiteral("-dc"), rootPath(QStringLiteral("usr/share/man/man1/zel-cli.1.gz")) }, &page));
    // Manual pages write a literal hyphen as \-, so \-\-format has to become --format before names
    // can be compared.
    const QString manual = QString::fromUtf8(page).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY(manual.contains(QStringLiteral(".SS ") + arguments.constFirst()));
    // Matches help lines indented by two spaces: both "  --format" and "  -h, --help" yield the
    // long name. Wrapped description lines, indented further, do not match.
    const QRegularExpression option(
        QStringLiteral("^  (?:-h, )?(--[a-z][a-z0-9-]*)"), QRegularExpression::MultilineOption);
    int options = 0;
    for (auto it = option.globalMatch(QString::fromUtf8(help)); it.hasNext(); ++options) {
        const QString name = it.next().captured(1);
        // The name must be followed by a space or the end of the line, so an entry for --format-x
        // would not count as one for --format.
        const QRegularExpression tag(QStringLiteral("^\\.B (?:-h, )?%1( |$)").arg(QRegularExpression::escape(name)),
            QRegularExpression::MultilineOption);
        QVERIFY2(tag.match(manual).hasMatch(), qPrintable(name));
    }
    // Guards against an empty check: if the layout of the help changed and the pattern found
    // nothing, the loop alone would pass.
    QVERIFY(options >= 2);
}

void TestZelCliPackage::completion_data()
{
    QTest::addColumn<QString>("line"); // the words typed, the last one being completed
    QTest::addColumn<QStringList>("expected");

    // Expected lists are in sorted order because completion() sorts what it receives before
    // comparing.
    QTest::newRow("commands") << "zel-cli re" << QStringList { "render", "report", "resume" };
    QTest::newRow("render options") << "zel-cli render S --no-t" << QStringList { "--no-timestamp" };
    QTest::newRow("options") << "zel-cli acquire --for" << QStringList { "--format" };
    QTest::newRow("option with a digit") << "zel-cli acquire --jp" << QStringList { "--jp2" };
    // The trailing space matters: splitting the line leaves an empty last word, which means that a
    // new word is being completed and all values are offered.
    QTest::newRow("format values") << "zel-cli roi S --format " << QStringList { "gif", "mp4", "webm" };
    QTest::newRow("difference values") << "zel-cli acquire --difference r" << QStringList { "ratio", "running" };
    QTest::newRow("every difference value")
        << "zel-cli roi S --difference " << QStringList { "base", "none", "plain-base", "ratio", "running" };
    QTest::newRow("report options") << "zel-cli report --" << QStringList { "--help", "--json", "--png" };
    QTest::newRow("session folders") << "zel-cli resume out/2"
                                     << QStringList { "out/20240501_000000__20240501_060000" };
}

void TestZelCliPackage::completion()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // A session folder of the portable layout, and a folder that is none.
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("out/20240501_000000__20240501_060000")));
    // Both folders begin with out/2 and so fit the word typed in the session row; only the other
    // one holds a session.json.
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("out/2020-notes")));
    QFile record(work.filePath(QStringLiteral("out/20240501_000000__20240501_060000/session.json")));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.close();

    // Empty parts are kept on purpose. "zel-cli roi S --format " gives five words with an empty
    // one at the end, so COMP_CWORD becomes 4.
    QStringList words = line.split(QLatin1Char(' '));
    // Does by hand what bash does on Tab: loads the completion file from $1, shifts it away, puts
    // the remaining words into COMP_WORDS with the index of the last in COMP_CWORD, and calls the
    // function. The word "bash" passed after the script only fills $0.
    const QString script = QStringLiteral("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                                          "_zel_cli; printf '%s\\n' \"${COMPREPLY[@]}\"");
    QByteArray output;
    QVERIFY(runTool(QStringLiteral("bash"),
        QStringList { QStringLiteral("-c"), script, QStringLiteral("bash"),
            rootPath(QStringLiteral("usr/share/bash-completion/completions/zel-cli")) }
            + words,
        &output, work.path()));
    // With an empty COMPREPLY printf still prints one blank line; skipping empty parts turns that
    // into an empty list.
    QStringList offered = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    offered.removeDuplicates();
    offered.sort();
    if (QTest::currentDataTag() == QLatin1String("session folders"))
        offered.removeAll(QStringLiteral("out/2020-notes")); // plain folders are offered as well, to walk into
    QCOMPARE(offered, expected);
}

// The environment is built from nothing, so settings of the tester cannot leak into the run. The
// home and XDG folders all lie in scratch, which lets the last test account for each file written.
CliRun TestZelCliPackage::runInstalled(const QStringList &arguments, int timeoutMs)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/xdg-config"));
    // The folder is not called Pictures, so a program that ignored the variable and used the usual
    // English name would write to a place the last test rejects.
    environment.insert(QStringLiteral("XDG_PICTURES_DIR"), home() + QStringLiteral("/Bilder"));
    // A sanitizer build keeps its own settings (leak checking off) in the installed programs too.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : { QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS") }) {
        if (system.contains(name))
            environment.insert(name, system.value(name));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home());
    // Started through the link in usr/bin, as from a shell, so the program has to find its files
    // in usr/lib/zel from there.
    const QString program = rootPath(QStringLiteral("usr/bin/zel-cli"));
    if (runAs.isEmpty())
        process.start(program, arguments);
    else
        process.start(runAs.constFirst(), runAs.mid(1) + QStringList { program } + arguments);
    return CliPortable::finish(&process, timeoutMs);
}

// Lists all entries below a folder as sorted relative paths. Sorting is needed because
// QDirIterator promises no order, and two listings are compared directly. Only names are recorded,
// not contents or sizes.
QStringList TestZelCliPackage::listTree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// Follows a first use of the package: "sources" has to set up the user's folders from the
// installed snapshot, and "acquire" then has to build a session with those settings. The order
// counts, since the check for zero requests holds only before the acquisition.
void TestZelCliPackage::sourcesAndSessionInUserFolders()
{
    FakeHelioviewerServer server;
    QVERIFY(server.listen());
    const QDateTime start(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    server.addSourceWithCadence(10, QStringLiteral("AIA 171"), start.addSecs(-300), 36, 40, FakeImageGeometry::aia());

    const QString settingsDir = home() + QStringLiteral("/xdg-config/zel");
    QVERIFY(QDir().mkpath(settingsDir));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/Bilder")));
    {
        // The address of the fake server has to be in the file before the first run. The inner
        // block ends the QSettings object, so the file is complete when the program reads it.
        QSettings ini(settingsDir + QStringLiteral("/zel.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("network/apiBase"), server.baseUrl());
        ini.sync();
    }
    // The user of the package owns their folders.
    const QStringList chown = { QStringLiteral("-R"), QStringLiteral("65534:65534"), home() };
    // Has to follow the creation of the folders and zel.ini, which belong to root at that point;
    // user 65534 could not write to them otherwise. An ordinary user already owns them.
    if (!runAs.isEmpty())
        QVERIFY(runTool(QStringLiteral("chown"), chown));
    // Taken before the first run as the reference for the comparison at the end.
    const QStringList installed = listTree(root());

    const CliRun sources = runInstalled({ QStringLiteral("sources") });
    QVERIFY2(sources.finished && sources.exitCode == 0, qPrintable(sources.out + sources.err));
    QVERIFY(sources.outLines().contains(QStringLiteral("10\tAIA 171\tSDO/AIA/171")));
    QCOMPARE(server.requestCount(), 0); // the installed snapshot seeded the user's cache
    // The program's folder is compared by its canonical path, with links resolved, in case the
    // temporary folder is itself reached through one. All three paths go into one arg() call,
    // which replaces the markers in a single pass, so a percent sign in a path does no harm.
    const QString note = QStringLiteral("Zel runs installed in %1: settings and catalog cache are kept in %2, "
                                        "sessions in %3, and curl and ffmpeg are taken from the PATH.")
                             .arg(QFileInfo(rootPath(QStringLiteral("usr/lib/zel"))).canonicalFilePath(), settingsDir,
                                 home() + QStringLiteral("/Bilder/Zel"));
    QVERIFY2(sources.err.contains(note), qPrintable(sources.err));
    QVERIFY(QFileInfo(settingsDir + QStringLiteral("/helioviewer_sources.json")).isFile());
    // The first run has to add the missing defaults to the file and leave the address entered by
    // the user alone. The value bin/curl is merely the stored default; as the note says, an
    // installed program takes curl from the PATH.
    QSettings completed(settingsDir + QStringLiteral("/zel.ini"), QSettings::IniFormat);
    QCOMPARE(completed.value(QStringLiteral("paths/curl")).toString(), QStringLiteral("bin/curl"));
    QCOMPARE(completed.value(QStringLiteral("network/apiBase")).toString(), server.baseUrl());

    const CliRun session = runInstalled({ QStringLiteral("acquire"), QStringLiteral("--start"),
        QStringLiteral("2024-05-01T12:00:00Z"), QStringLiteral("--end"), QStringLiteral("2024-05-01T12:02:00Z"),
        QStringLiteral("--source"), QStringLiteral("AIA 171"), QStringLiteral("--width"), QStringLiteral("256") });
    QVERIFY2(session.finished && session.exitCode == 0, qPrintable(session.out + session.err));
    const QString sessionDir = home() + QStringLiteral("/Bilder/Zel/20240501_120000__20240501_120200");
    // The last line of output names the session folder, formed from start and end: 12:00:00 to
    // 12:02:00 gives 20240501_120000__20240501_120200. With no output, value() returns an empty
    // string and the comparison fails without reading out of range.
    QCOMPARE(session.outLines().value(session.outLines().size() - 1), sessionDir);
    for (const QString &file : { QStringLiteral("manifest.csv"), QStringLiteral("session.json"),
             QStringLiteral("AIA_171_20240501_120000/AIA_171_20240501_120000.mp4") })
        QVERIFY2(QFileInfo(QDir(sessionDir).absoluteFilePath(file)).isFile(), qPrintable(file));
    // Shows that the session was fetched from the fake server, which the first command had left
    // untouched.
    QVERIFY(server.requestCount() > 0);

    // Nothing was written into the installed tree, and everything else stayed in the user's folders.
    QCOMPARE(listTree(root()), installed);
    const QStringList userFolders = listTree(home());
    for (const QString &entry : userFolders) {
        // Besides Zel's own folders only Qt's per-user state (native settings store, font caches) may appear.
        QVERIFY2(entry.startsWith(QLatin1String("xdg-config")) || entry.startsWith(QLatin1String("Bilder"))
                || entry.startsWith(QLatin1String(".cache")),
            qPrintable(entry));
    }
}

// Uses QCoreApplication, so the tests run without a display; QImage can load pictures without a
// GUI application. The .moc file is included below because the class with Q_OBJECT is defined in
// this source file.
QTEST_GUILESS_MAIN(TestZelCliPackage)
#include "tst_zelclipackage.moc"
