/*
 * Checks how zel.ini is created, completed and read back, using the real file in sys beside the
 * test executable. A test writes raw text with writeIniText or lets ensureRuntimeLayout create the
 * file, then compares what the setting readers return and what IniText finds in the bytes. The
 * readers take no path or settings object, so this one file is state shared by all tests, and
 * deleting the folders after a test is what keeps them apart. Two copies of this program running
 * from the same folder would therefore disturb each other.
 */
#include "app/IniText.h"
#include "app/RuntimeSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>

namespace {

// Resolves against the folder of the executable, not the working directory, so the result does not
// depend on where the test is started from.
QString appPath(const QString &relative)
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relative);
}

// Writes sys/zel.ini as a user would, bypassing QSettings.
void writeIniText(const QByteArray &text)
{
    // QFile creates no folders, so sys has to exist before the open. mkpath also succeeds when it
    // is already there, which lets a test call this helper with or without ensureRuntimeLayout
    // before it.
    QDir().mkpath(appPath(QStringLiteral("sys")));
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
    // QSettings reuses its parsed copy while size and modification time look unchanged; two rewrites of equal
    // length inside one timestamp tick would read stale, so give every rewrite a distinct time.
    QVERIFY(file.flush());
    // The counter lives across calls: the first rewrite is dated one second ahead of the clock,
    // the second two seconds, so two calls at the same instant still get different times. The
    // flush has to come before setFileTime, because bytes written out afterwards would set the
    // time back to the present.
    static int rewrite = 0;
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(++rewrite), QFileDevice::FileModificationTime));
}

// A folder that does not exist counts as removed, so this can run whether or not a test created
// the layout.
void removeRuntimeLayout()
{
    for (const char *folder : { "bin", "sys", "out" })
        QDir(appPath(QString::fromLatin1(folder))).removeRecursively();
}

} // namespace

// The slots without a _data suffix are the tests; a _data slot supplies the rows for the test of
// the same name, which then runs once per row.
class TestRuntimeSettings : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and also after each data row, whether it passed
    // or failed, so a row does not see the file of the row before it.
    void cleanup() { removeRuntimeLayout(); }

    void firstStartCreatesFoldersAndDefaultsInOrder();
    void presentKeysAreNeverRewritten();
    void missingKeysJoinTheirGroups();
    void defaultsWhenKeysAreAbsent();
    void pathResolution_data();
    void pathResolution();
    void apiBaseLosesTrailingSlashes();
    void integerRules_data();
    void integerRules();
    void insecureFallbackReadsBoolean();
    void editBetweenReadsTakesEffect();
    void pathsAreReadWhole_data();
    void pathsAreReadWhole();
    void unparsableFileIsLeftAlone_data();
    void unparsableFileIsLeftAlone();
    void byteOrderMarkIsAccepted();
};

void TestRuntimeSettings::firstStartCreatesFoldersAndDefaultsInOrder()
{
    // cleanup runs only after a test, so folders left by an aborted run would still be here. The
    // check on the next line makes sure that the layout below really starts from nothing.
    removeRuntimeLayout();
    QVERIFY(!QFileInfo::exists(settingsFilePath()));

    ensureRuntimeLayout();

    for (const char *folder : { "bin", "sys", "out" })
        QVERIFY2(QFileInfo(appPath(QString::fromLatin1(folder))).isDir(), folder);
    QCOMPARE(settingsFilePath(), appPath(QStringLiteral("sys/zel.ini")));
    // The lists are compared as a whole, so the order of the defaults counts as much as their
    // values.
    QCOMPARE(IniText::entries(IniText::readFile(settingsFilePath())), IniText::defaultEntries());
    // These two reads show that the file just written is also understood by the readers, not only
    // by IniText.
    QCOMPARE(allowInsecureFallback(), false);
    QCOMPARE(preflightParallelRequests(), 3);
}

void TestRuntimeSettings::presentKeysAreNeverRewritten()
{
    // Odd values, a wrong type and an older form value must all survive.
    const QByteArray userText = "[acquisition]\n"
                                "startUtc=2024-01-01T00:00:00Z\n"
                                "\n"
                                "[paths]\n"
                                "curl = /opt/my tools//curl\n"
                                "\n"
                                "[timing]\n"
                                "preflightProbeSeconds=abc\n";
    // The file holds three entries in three groups. The blanks around the equals sign and the
    // double slash in the curl path are deliberate: both have to be found again in the raw bytes,
    // while the readers see a tidied value.
    writeIniText(userText);

    ensureRuntimeLayout();
    const QByteArray first = IniText::readFile(settingsFilePath());
    const QStringList entries = IniText::entries(first);
    QVERIFY(entries.contains(QStringLiteral("acquisition/startUtc=2024-01-01T00:00:00Z")));
    QVERIFY(entries.contains(QStringLiteral("paths/curl=/opt/my tools//curl")));
    QVERIFY(entries.contains(QStringLiteral("timing/preflightProbeSeconds=abc")));
    QVERIFY(!entries.contains(QStringLiteral("paths/curl=bin/curl")));
    QVERIFY(!entries.contains(QStringLiteral("timing/preflightProbeSeconds=7200")));
    // The 16 entries include the three from the user text. A default added beside a key that is
    // already there would raise this count.
    QCOMPARE(entries.size(), 16);
    // IniText::entries drops the blanks around the equals sign, so only a look at the raw bytes
    // proves that the line itself was not reformatted.
    QVERIFY(first.contains("curl = /opt/my tools//curl\n"));
    // Cleaning happens on reading only: the file keeps the double slash, and the returned path has
    // a single one.
    QCOMPARE(curlPath(), QStringLiteral("/opt/my tools/curl"));
    // A value that is present but unreadable does not give the default of 7200. It ends at the
    // lower limit of 300, just as the text row for preflightParallelRequests in integerRules_data
    // ends at 1.
    QCOMPARE(preflightProbeSeconds(), 300);

    // A complete file is left byte for byte as it is.
    ensureRuntimeLayout();
    QCOMPARE(IniText::readFile(settingsFilePath()), first);
}

void TestRuntimeSettings::missingKeysJoinTheirGroups()
{
    // Each of the two groups has just one key and they stand in the opposite order to the
    // defaults, so appending keys at the end of the file or sorting the groups would both show up
    // below.
    writeIniText("[network]\nmaxTransferSeconds=99\n\n[paths]\nffmpeg=/usr/bin/ffmpeg\n");

    ensureRuntimeLayout();

    QStringList expected = IniText::defaultEntries();
    // The expected list is the default list with the two user values put in, so a new default has
    // to be reflected only in the slice positions below.
    expected.replaceInStrings(QStringLiteral("maxTransferSeconds=180"), QStringLiteral("maxTransferSeconds=99"));
    expected.replaceInStrings(QStringLiteral("ffmpeg=bin/ffmpeg"), QStringLiteral("ffmpeg=/usr/bin/ffmpeg"));
    QStringList written = IniText::entries(IniText::readFile(settingsFilePath()));
    // Groups keep the file's own order; inside each group the table order holds.
    QCOMPARE(written.mid(0, 8), expected.mid(4, 8));
    // The file opens with [network], so positions 4 to 11 of the defaults come first in the
    // written file, and positions 0 to 3, the [paths] keys, follow. The groups missing from the
    // file are added after them, from position 12 on.
    QCOMPARE(written.mid(8, 4), expected.mid(0, 4));
    QCOMPARE(written.mid(12), expected.mid(12));
    QCOMPARE(maxTransferSeconds(), 99);
}

void TestRuntimeSettings::defaultsWhenKeysAreAbsent()
{
    // ensureRuntimeLayout is left out on purpose: with no defaults written to the file, the values
    // below can only come from the readers' own fallbacks. These have to agree with the defaults
    // that start-up writes.
    writeIniText("[acquisition]\ncadence=60\n");
    const QString dir = QCoreApplication::applicationDirPath();
    QCOMPARE(curlPath(), dir + QStringLiteral("/bin/curl"));
    QCOMPARE(ffmpegPath(), dir + QStringLiteral("/bin/ffmpeg"));
    QCOMPARE(outputPath(), dir + QStringLiteral("/out"));
    QCOMPARE(catalogPath(), dir + QStringLiteral("/sys/helioviewer_sources.json"));
    QCOMPARE(caBundlePath(), dir + QStringLiteral("/sys/cacert.pem"));
    QCOMPARE(apiBaseUrl(), QStringLiteral("https://api.helioviewer.org/v2"));
    QCOMPARE(connectTimeoutSeconds(), 20);
    QCOMPARE(maxTransferSeconds(), 180);
    QCOMPARE(allowInsecureFallback(), false);
    QCOMPARE(preflightParallelRequests(), 3);
    QCOMPARE(parallelRequests(), 1);
    QCOMPARE(serviceWaitSeconds(), 600);
    QCOMPARE(preflightProbeSeconds(), 7200);
    QCOMPARE(aiaMaxTimeErrorSeconds(), 30);
    QCOMPARE(suviMaxTimeErrorSeconds(), 900);
}

void TestRuntimeSettings::pathResolution_data()
{
    QTest::addColumn<QByteArray>("configured");
    QTest::addColumn<QString>("expected");
    const QString dir = QCoreApplication::applicationDirPath();
    // An absolute path is kept but normalised: the double slash and the "." step disappear.
    QTest::newRow("absolute, cleaned") << QByteArray("/usr//local/./bin/ffmpeg")
                                       << QStringLiteral("/usr/local/bin/ffmpeg");
    // The ".." step cancels "zel" and the closing slash is dropped, which leaves
    // /opt/tools/ffmpeg. No such file has to exist, as the cleaning works on the text.
    QTest::newRow("absolute with ..") << QByteArray("/opt/zel/../tools/ffmpeg/") << QStringLiteral("/opt/tools/ffmpeg");
    QTest::newRow("relative") << QByteArray("tools/ffmpeg") << dir + QStringLiteral("/tools/ffmpeg");
    QTest::newRow("relative default form") << QByteArray("bin/ffmpeg") << dir + QStringLiteral("/bin/ffmpeg");
}

void TestRuntimeSettings::pathResolution()
{
    QFETCH(QByteArray, configured);
    QFETCH(QString, expected);
    writeIniText("[paths]\nffmpeg=" + configured + "\n");
    QCOMPARE(ffmpegPath(), expected);
    // The same rule is checked once through the file and once directly, so a failure in the first
    // comparison alone points to the reading of the ini file and not to the resolution.
    QCOMPARE(pathFromSetting(QString::fromUtf8(configured)), expected);
}

void TestRuntimeSettings::apiBaseLosesTrailingSlashes()
{
    // All three closing slashes go, while the slashes inside the address stay.
    writeIniText("[network]\napiBase=http://127.0.0.1:8080/v2///\n");
    QCOMPARE(apiBaseUrl(), QStringLiteral("http://127.0.0.1:8080/v2"));
    writeIniText("[network]\napiBase=http://127.0.0.1:8080/api/v2\n");
    QCOMPARE(apiBaseUrl(), QStringLiteral("http://127.0.0.1:8080/api/v2"));
}

using IntReader = std::function<int()>;
// A test data column needs a type known to Qt's meta-type system. The declaration has to stand at
// global scope and before the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(IntReader)

void TestRuntimeSettings::integerRules_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<IntReader>("reader");
    QTest::addColumn<int>("expected");

    // The functions are wrapped in variables of the column's type because a row checks that each
    // streamed value has exactly that type; a bare function name would not match.
    const IntReader parallel = preflightParallelRequests;
    const IntReader probe = preflightProbeSeconds;
    const IntReader frames = parallelRequests;
    const IntReader aia = aiaMaxTimeErrorSeconds;
    const IntReader suvi = suviMaxTimeErrorSeconds;
    const IntReader connect = connectTimeoutSeconds;
    const IntReader transfer = maxTransferSeconds;
    const IntReader serviceWait = serviceWaitSeconds;

    // The range is 1 to 6: 0 is raised to 1 and 10 is lowered to 6. Text that is no number also
    // ends at 1, not at the default of 3.
    QTest::newRow("parallel 0") << QByteArray("[network]\npreflightParallelRequests=0") << parallel << 1;
    QTest::newRow("parallel 10") << QByteArray("[network]\npreflightParallelRequests=10") << parallel << 6;
    QTest::newRow("parallel abc") << QByteArray("[network]\npreflightParallelRequests=abc") << parallel << 1;
    QTest::newRow("parallel 4") << QByteArray("[network]\npreflightParallelRequests=4") << parallel << 4;
    QTest::newRow("frames 0") << QByteArray("[network]\nparallelRequests=0") << frames << 1;
    QTest::newRow("frames 7") << QByteArray("[network]\nparallelRequests=7") << frames << 6;
    QTest::newRow("frames 4") << QByteArray("[network]\nparallelRequests=4") << frames << 4;
    // Here 0 and text give the default of 600 instead of a lower limit, whereas 2 is accepted as
    // it stands. Only the upper end is clamped, so a year of 31536000 seconds becomes 86400.
    QTest::newRow("service wait 0") << QByteArray("[network]\nserviceWaitSeconds=0") << serviceWait << 600;
    QTest::newRow("service wait text") << QByteArray("[network]\nserviceWaitSeconds=long") << serviceWait << 600;
    QTest::newRow("service wait 2") << QByteArray("[network]\nserviceWaitSeconds=2") << serviceWait << 2;
    QTest::newRow("service wait a year") << QByteArray("[network]\nserviceWaitSeconds=31536000") << serviceWait
                                         << 86400;
    // The probe interval is held between 300 and 86400, and 3600 passes through unchanged.
    QTest::newRow("probe 60") << QByteArray("[timing]\npreflightProbeSeconds=60") << probe << 300;
    QTest::newRow("probe 100000") << QByteArray("[timing]\npreflightProbeSeconds=100000") << probe << 86400;
    QTest::newRow("probe 3600") << QByteArray("[timing]\npreflightProbeSeconds=3600") << probe << 3600;
    // Zero is a valid tolerance, so a negative number is raised to 0 and does not bring back the
    // default of 30.
    QTest::newRow("aia -5") << QByteArray("[timing]\naiaMaxTimeErrorSeconds=-5") << aia << 0;
    QTest::newRow("aia 12") << QByteArray("[timing]\naiaMaxTimeErrorSeconds=12") << aia << 12;
    QTest::newRow("suvi -1") << QByteArray("[timing]\nsuviMaxTimeErrorSeconds=-1") << suvi << 0;
    QTest::newRow("suvi 1200") << QByteArray("[timing]\nsuviMaxTimeErrorSeconds=1200") << suvi << 1200;
    QTest::newRow("connect as read") << QByteArray("[network]\nconnectTimeoutSeconds=3") << connect << 3;
    QTest::newRow("transfer as read") << QByteArray("[network]\nmaxTransferSeconds=7") << transfer << 7;
    // A time limit curl cannot use (none, negative, unreadable) is the default instead.
    QTest::newRow("connect 0") << QByteArray("[network]\nconnectTimeoutSeconds=0") << connect << 20;
    QTest::newRow("connect -4") << QByteArray("[network]\nconnectTimeoutSeconds=-4") << connect << 20;
    QTest::newRow("connect text") << QByteArray("[network]\nconnectTimeoutSeconds=soon") << connect << 20;
    // The number is positive but does not fit an int, where it would turn into -1. For the two
    // time limits this counts as unusable, so the default applies and not an upper limit.
    QTest::newRow("connect 2^32-1") << QByteArray("[network]\nconnectTimeoutSeconds=4294967295") << connect << 20;
    QTest::newRow("transfer 0") << QByteArray("[network]\nmaxTransferSeconds=0") << transfer << 180;
    QTest::newRow("transfer -1") << QByteArray("[network]\nmaxTransferSeconds=-1") << transfer << 180;
    QTest::newRow("transfer 2^32-1") << QByteArray("[network]\nmaxTransferSeconds=4294967295") << transfer << 180;
    // QSettings splits an unquoted value at its commas into a list, which has no integer value, so
    // this row ends at the default too.
    QTest::newRow("transfer list") << QByteArray("[network]\nmaxTransferSeconds=10,20") << transfer << 180;
    // Beyond the int range the clamps still see the side the value fell on.
    QTest::newRow("probe 2^32-1") << QByteArray("[timing]\npreflightProbeSeconds=4294967295") << probe << 86400;
    // Cut to 32 bits, 4294967295 would be -1 and clamp to 1; the expected 6 therefore requires a
    // wider read before clamping. In the same way 4294967296 would become 0, although the
    // tolerance row for it expects 86400.
    QTest::newRow("parallel 2^32-1") << QByteArray("[network]\npreflightParallelRequests=4294967295") << parallel << 6;
    QTest::newRow("aia -2^32") << QByteArray("[timing]\naiaMaxTimeErrorSeconds=-4294967296") << aia << 0;
    // A tolerance is bounded above as on the command line.
    QTest::newRow("aia 2^32") << QByteArray("[timing]\naiaMaxTimeErrorSeconds=4294967296") << aia << 86400;
    // This row and the next mark the edge: 86401 is the first value to be lowered, and 86400 is
    // still accepted.
    QTest::newRow("suvi 86401") << QByteArray("[timing]\nsuviMaxTimeErrorSeconds=86401") << suvi << 86400;
    QTest::newRow("suvi 86400") << QByteArray("[timing]\nsuviMaxTimeErrorSeconds=86400") << suvi << 86400;
}

void TestRuntimeSettings::integerRules()
{
    QFETCH(QByteArray, line);
    QFETCH(IntReader, reader);
    QFETCH(int, expected);
    // The rows end without a line break, so it is added here. The file holds this one key only,
    // and the reader under test depends on nothing else.
    writeIniText(line + "\n");
    QCOMPARE(reader(), expected);
}

void TestRuntimeSettings::insecureFallbackReadsBoolean()
{
    writeIniText("[network]\nallowInsecureFallback=true\n");
    QCOMPARE(allowInsecureFallback(), true);
    writeIniText("[network]\nallowInsecureFallback=false\n");
    QCOMPARE(allowInsecureFallback(), false);
}

void TestRuntimeSettings::editBetweenReadsTakesEffect()
{
    // Starting from the generated file gives the replacements below exact default lines to find.
    // If a default changed, replace would alter nothing and the reads after the edit would fail.
    ensureRuntimeLayout();
    QCOMPARE(preflightParallelRequests(), 3);
    QCOMPARE(apiBaseUrl(), QStringLiteral("https://api.helioviewer.org/v2"));

    QByteArray text = IniText::readFile(settingsFilePath());
    text.replace("preflightParallelRequests=3", "preflightParallelRequests=5");
    text.replace("apiBase=https://api.helioviewer.org/v2", "apiBase=http://127.0.0.1:9/v2/");
    writeIniText(text);

    // No reload happens between the two rounds of reads, so a reader that kept its first value
    // would still return 3 here.
    QCOMPARE(preflightParallelRequests(), 5);
    QCOMPARE(apiBaseUrl(), QStringLiteral("http://127.0.0.1:9/v2"));
}

void TestRuntimeSettings::pathsAreReadWhole_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    // Under QSettings rules an unquoted comma would make this a list of two values. A folder name
    // may contain one, so the path has to come back in one piece.
    QTest::newRow("comma") << QByteArray("output=/data/sun,archive") << QStringLiteral("/data/sun,archive");
    QTest::newRow("semicolon") << QByteArray("output=/data/sun;archive") << QStringLiteral("/data/sun;archive");
    // Blanks outside the value are dropped, but the one after the comma belongs to the path and
    // stays.
    QTest::newRow("blanks around") << QByteArray("output =  /data/sun, two  ") << QStringLiteral("/data/sun, two");
    QTest::newRow("QSettings quoting") << QByteArray("output=\"/data/sun,archive\"")
                                       << QStringLiteral("/data/sun,archive");
    QTest::newRow("quoted escapes") << QByteArray("output=\"/data/a\\\"b\\\\c\\x00e9\"")
                                    << QStringLiteral("/data/a\"b\\c\u00e9");
    // The same letter stands here as its two raw UTF-8 bytes without quotes, and it has to be read
    // as one character.
    QTest::newRow("UTF-8") << QByteArray("output=/data/sol\xc3\xa9") << QStringLiteral("/data/sol\u00e9");
    QTest::newRow("relative with comma") << QByteArray("output=runs,2024")
                                         << QCoreApplication::applicationDirPath() + QStringLiteral("/runs,2024");
}

void TestRuntimeSettings::pathsAreReadWhole()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    // The same key stands in a group before [paths] and in one after it, so neither the first nor
    // the last match in the file is good enough: the lookup has to respect the group.
    writeIniText("[network]\noutput=/wrong/group\n[paths]\n" + line + "\n[timing]\noutput=/wrong/too\n");
    QCOMPARE(outputPath(), expected);
}

void TestRuntimeSettings::unparsableFileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("unclosed section") << QByteArray("[paths\ncurl=/usr/bin/curl\n");
    QTest::newRow("line without =") << QByteArray("[paths]\ncurl /usr/bin/curl\n");
}

void TestRuntimeSettings::unparsableFileIsLeftAlone()
{
    QFETCH(QByteArray, text);
    writeIniText(text);
    // Repeated starts have to behave alike: each reports the error and leaves the bytes as they
    // are, so the user's broken file can still be corrected by hand.
    for (int start = 0; start < 3; ++start) {
        const QString problem = ensureRuntimeLayout();
        QVERIFY2(problem.startsWith(QStringLiteral("ERROR: ")), qPrintable(problem));
        QVERIFY2(problem.contains(QDir::toNativeSeparators(settingsFilePath())), qPrintable(problem));
        QVERIFY(problem.contains(QStringLiteral("left unchanged")));
        QCOMPARE(IniText::readFile(settingsFilePath()), text);
    }
    // A readable file gives no message, comments and a leading byte order mark included.
    writeIniText("# mine\n; also mine\n[paths]\ncurl=/usr/bin/curl\n");
    // An empty string means success. The first call adds the missing keys, and the second has to
    // accept the file which the first one completed.
    QCOMPARE(ensureRuntimeLayout(), QString());
    QCOMPARE(ensureRuntimeLayout(), QString());
}

// Notepad saves UTF-8 with a byte order mark: the file is used, completed and keeps its mark.
void TestRuntimeSettings::byteOrderMarkIsAccepted()
{
    writeIniText("\xEF\xBB\xBF[paths]\ncurl=/usr/bin/curl\n[timing]\naiaMaxTimeErrorSeconds=12\n");
    QCOMPARE(ensureRuntimeLayout(), QString());
    const QByteArray completed = IniText::readFile(settingsFilePath());
    QVERIFY(completed.startsWith("\xEF\xBB\xBF[paths]\ncurl=/usr/bin/curl\n"));
    // If the mark were taken as part of the first line, [paths] would not be recognised and a
    // second group of that name would be added.
    QCOMPARE(completed.count("[paths]"), 1);
    // Both user keys are also default keys, so they take the place of defaults and the total stays
    // equal to the default list.
    QCOMPARE(IniText::entries(completed).size(), IniText::defaultEntries().size());
    QCOMPARE(curlPath(), QStringLiteral("/usr/bin/curl"));
    QCOMPARE(aiaMaxTimeErrorSeconds(), 12);
    QCOMPARE(ensureRuntimeLayout(), QString());
    // With all keys present the second start has nothing to add, so the file stays the same down
    // to its mark.
    QCOMPARE(IniText::readFile(settingsFilePath()), completed);
}

// The GUI-less main creates a QCoreApplication, which applicationDirPath needs.
QTEST_GUILESS_MAIN(TestRuntimeSettings)
#include "tst_runtimesettings.moc"
