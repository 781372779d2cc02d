/*
 * Checks how a session's names and time tolerances are derived from its sources and interval, and
 * how a folder name is claimed on disk. Names go through sanitizing, then a UTC time stamp, then a
 * number if the name is already taken. Tolerances go from nickname and path to a timing profile,
 * and from there to the limit held in a RunConfiguration read from the settings file. The
 * tolerance slot rewrites that shared file, so it resets it before its first read and again before
 * the missing-key case. The folder slots work in temporary directories that are removed when they
 * go out of scope.
 */
#include "acquisition/RunConfiguration.h"
#include "acquisition/SelectedSource.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/TimingProfile.h"
#include "app/RuntimeSettings.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Only nickname and path matter to the names and profiles checked here, so the id has a default.
SelectedSource source(const QString &nickname, const QString &path = QString(), int id = 1)
{
    SelectedSource s;
    s.sourceId = id;
    s.nickname = nickname;
    s.path = path;
    return s;
}

} // namespace

class TestSessionNaming : public QObject {
    Q_OBJECT

private slots:
    // A run of unsuitable characters becomes one underscore, and dashes and non-ASCII letters
    // stay. A name with nothing but blanks falls back to a fixed word, so it never ends up empty.
    void sanitizeName_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << "AIA 171"
                               << "AIA_171";
        // The outer blanks have to go before the replacement, or the result would be _LASCO_C2_.
        QTest::newRow("surrounding blanks") << " LASCO C2 "
                                            << "LASCO_C2";
        QTest::newRow("double slash") << "a//b"
                                      << "a_b";
        QTest::newRow("dash kept") << "EIT-195"
                                   << "EIT-195";
        // Asterisks are replaced, not trimmed, so one underscore is left and the fallback word is
        // not used.
        QTest::newRow("asterisks") << "***"
                                   << "_";
        QTest::newRow("empty") << ""
                               << "source";
        QTest::newRow("all blank") << "   "
                                   << "source";
        QTest::newRow("quote and colon") << "A\"B:C"
                                         << "A_B_C";
        QTest::newRow("underscores collapse") << "a___b"
                                              << "a_b";
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Sol\u00e9") << QString::fromUtf8("Sol\u00e9");
    }

    void sanitizeName()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, expected);
        // The leading :: is needed: inside the class the plain name finds this slot, which hides
        // the free function.
        QCOMPARE(::sanitizeName(nickname), expected);
    }

    void archiveAndSessionNames()
    {
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime end(QDate(2024, 1, 1), QTime(6, 0), Qt::UTC);
        QCOMPARE(archiveNameFor(source("AIA 171"), start), QStringLiteral("AIA_171_20240101_000000"));
        QCOMPARE(sessionFolderName(start, end), QStringLiteral("20240101_000000__20240101_060000"));
        // An instant given with an offset is named in UTC.
        const QDateTime offsetStart = start.toOffsetFromUtc(7200);
        // The wall clock of offsetStart reads 02:00:00, so a name made without conversion would
        // begin 20240101_020000.
        QCOMPARE(sessionFolderName(offsetStart, end), QStringLiteral("20240101_000000__20240101_060000"));
        // The first holder keeps the bare name, so the suffixes start at _2.
        QCOMPARE(numberedName(QStringLiteral("x"), 1), QStringLiteral("x"));
        QCOMPARE(numberedName(QStringLiteral("x"), 3), QStringLiteral("x_3"));
        QCOMPARE(frameFileName(0), QStringLiteral("frame_000000.png"));
        // Six digits are a minimum width: a longer index is written in full, not cut, so two
        // frames cannot share a name. Plain text sorting no longer follows the index from there
        // on.
        QCOMPARE(frameFileName(1234567), QStringLiteral("frame_1234567.png"));
    }

    // Nickname and path are both searched, without regard to case, and the word must stand alone.
    // What matches neither profile is DEFAULT.
    void timingProfile_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("profile");
        QTest::newRow("SUVI nickname") << "SUVI 094"
                                       << "GOES-R/SUVI/94"
                                       << "SUVI";
        QTest::newRow("SUVI exact") << "suvi"
                                    << ""
                                    << "SUVI";
        // No slash follows the segment here, so a search for "/AIA/" alone would miss it.
        QTest::newRow("path ends in AIA") << "Something"
                                          << "SDO/AIA"
                                          << "AIA";
        QTest::newRow("path segment AIA") << "Other"
                                          << "SDO/AIA/171"
                                          << "AIA";
        QTest::newRow("lower-case nickname") << "aia 304"
                                             << ""
                                             << "AIA";
        QTest::newRow("AIAX") << "AIAX"
                              << "SDO/HMI/continuum"
                              << "DEFAULT";
        QTest::newRow("LASCO") << "LASCO C2"
                               << "SOHO/LASCO/C2/white-light"
                               << "DEFAULT";
        // Nickname and path disagree, and SUVI wins, so it has to be tested first.
        QTest::newRow("SUVI before AIA") << "AIA 171"
                                         << "GOES/SUVI"
                                         << "SUVI";
        QTest::newRow("AIA not as a prefix word") << "XAIA 1"
                                                  << "SDO/XAIA/1"
                                                  << "DEFAULT";
    }

    void timingProfile()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, path);
        QFETCH(QString, profile);
        QCOMPARE(timingProfileFor(source(nickname, path)), profile);
    }

    void tolerance()
    {
        TestEnvironment::resetSettings();
        const SelectedSource aia = source("AIA 171", "SDO/AIA/171");
        const SelectedSource suvi = source("SUVI 094", "GOES-R/SUVI/94");
        const SelectedSource lasco = source("LASCO C2", "SOHO/LASCO/C2/white-light");
        // The general tolerance is fixed at 45, which differs from the profile defaults of 30 and
        // 900, so each result shows which of the three limits was chosen.
        const auto tolerance = [](const SelectedSource &of, bool profiles, const RunConfiguration &configuration) {
            return toleranceFor(
                of, profiles, 45, configuration.aiaToleranceSeconds, configuration.suviToleranceSeconds);
        };
        const RunConfiguration defaults = RunConfiguration::fromSettingsFile();
        QCOMPARE(tolerance(aia, true, defaults), 30);
        QCOMPARE(tolerance(suvi, true, defaults), 900);
        QCOMPARE(tolerance(lasco, true, defaults), 45);
        // With profiles switched off the source no longer matters and the general 45 applies to
        // both.
        QCOMPARE(tolerance(aia, false, defaults), 45);
        QCOMPARE(tolerance(suvi, false, defaults), 45);

        // Read once per run: a negative value reads as 0, a missing key as its default, and a
        // later edit of the file does not change a configuration already read.
        TestEnvironment::writeSettings(
            { { "timing/aiaMaxTimeErrorSeconds", -5 }, { "timing/suviMaxTimeErrorSeconds", 120 } });
        const RunConfiguration edited = RunConfiguration::fromSettingsFile();
        QCOMPARE(tolerance(aia, true, edited), 0);
        QCOMPARE(tolerance(suvi, true, edited), 120);
        // The older configuration still gives 900 although the file now says 120, as it holds its
        // own values.
        QCOMPARE(tolerance(suvi, true, defaults), 900);
        TestEnvironment::resetSettings();
        {
            // The inner block ends the life of this QSettings object, whose destructor writes the
            // removal to the file before the next read.
            QSettings ini(settingsFilePath(), QSettings::IniFormat);
            ini.remove("timing/suviMaxTimeErrorSeconds");
        }
        QCOMPARE(tolerance(suvi, true, RunConfiguration::fromSettingsFile()), 900);
        QCOMPARE(tolerance(suvi, true, edited), 120);
    }

    void claimsEveryFolderOnce()
    {
        // Sessions over the same interval started at the same moment: each claim gets a folder
        // of its own, however the claims interleave.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        constexpr int threads = 8;
        constexpr int claimsEach = 6;
        // Sized before the threads start, so the vector never reallocates; each thread appends
        // only to its own list and needs no lock.
        std::vector<QStringList> claimed(threads);
        std::atomic<int> ready { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                ++ready;
                // Every thread spins here until all eight are running, so that their claims really
                // overlap.
                while (ready.load() < threads) { }
                for (int i = 0; i < claimsEach; ++i)
                    claimed[t] << claimNumberedFolder(root.path(), QStringLiteral("20240101_000000__20240101_060000"));
            });
        }
        // All threads are joined before the first check, since a failing QVERIFY returns and
        // destroying a joinable std::thread ends the process.
        for (std::thread &worker : workers)
            worker.join();
        QSet<QString> distinct;
        for (const QStringList &paths : claimed) {
            for (const QString &path : paths) {
                QVERIFY(!path.isEmpty());
                QVERIFY(QFileInfo(path).isDir());
                distinct.insert(path);
            }
        }
        QCOMPARE(distinct.size(), threads * claimsEach);
        QVERIFY(distinct.contains(root.filePath("20240101_000000__20240101_060000")));
        // 8 * 6 = 48 claims: the bare name and then _2 to _48 when no number is skipped.
        QVERIFY(distinct.contains(root.filePath("20240101_000000__20240101_060000_48")));
    }

    void claimSkipsWhatIsTaken()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QFile file(root.filePath("s"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The link points to nothing, so an existence test that follows links reports it as free,
        // yet no folder can be made under that name. With s and s_2 taken, the claim must move on
        // to s_3.
        QVERIFY(QFile::link(root.filePath("nowhere"), root.filePath("s_2")));
        QCOMPARE(claimNumberedFolder(root.path(), "s"), root.filePath("s_3"));
        // Below a regular file no folder can be made: no endless search, no folder.
        QCOMPARE(claimNumberedFolder(root.filePath("s"), "x"), QString());
    }
};

QTEST_GUILESS_MAIN(TestSessionNaming)
#include "tst_sessionnaming.moc"
