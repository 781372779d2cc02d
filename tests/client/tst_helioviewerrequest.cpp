/*
 * Compares the curl argument lists and request addresses built by the HelioviewerApi functions
 * with lists and strings written out in full. Each _data slot fills a table, and Qt Test then runs
 * the slot of the same name once per row. In the urls table the function under test is called
 * while the row is being built, so the urls slot itself only compares two strings. Whole values
 * are compared, which means that a changed order, spelling or encoding of one parameter fails a
 * row.
 */
#include "client/HelioviewerRequest.h"

#include <QTest>
#include <QTimeZone>

using namespace HelioviewerApi;

// Qt Test finds test functions through the meta-object, so a new one has to be a private slot of
// this class; declared elsewhere it would compile but not run.
class TestHelioviewerRequest : public QObject {
    Q_OBJECT

private slots:
    void baseArguments_data();
    void baseArguments();
    void urls_data();
    void urls();
    void instantText_data();
    void instantText();
};

void TestHelioviewerRequest::baseArguments_data()
{
    QTest::addColumn<bool>("insecure");
    QTest::addColumn<int>("connectTimeout");
    QTest::addColumn<int>("maxTime");
    QTest::addColumn<QString>("caBundle");
    QTest::addColumn<bool>("curlRetries");
    QTest::addColumn<QStringList>("expected");

    // The closing pair, --retry 2, is the part that curlRetries switches. The row without curl's
    // retries therefore spells its list out instead of reusing core.
    const QStringList core = { "-f", "-sS", "-L", "--retry", "2" };
    // The status line goes to standard error, where the answer never is.
    const QStringList writeOut = { "-w", "%{stderr}\\nzel-answer %{http_code} %header{retry-after}\\n" };
    // Sets the order for the rows below: core, connect limit, total limit, bundle, then the
    // write-out pair.
    QTest::newRow("defaults with bundle")
        << false << 20 << 180 << "/x/sys/cacert.pem" << true
        << core + QStringList { "--connect-timeout", "20", "--max-time", "180", "--cacert", "/x/sys/cacert.pem" }
            + writeOut;
    // A null bundle path drops --cacert together with its value; an empty argument is not passed
    // in its place.
    QTest::newRow("no bundle") << false << 5 << 60 << QString() << true
                               << core + QStringList { "--connect-timeout", "5", "--max-time", "60" } + writeOut;
    QTest::newRow("insecure first") << true << 20 << 180 << QString() << true
                                    << QStringList { "--insecure" } + core
            + QStringList { "--connect-timeout", "20", "--max-time", "180" } + writeOut;
    // Limits are turned into text without clamping, so 0 and -3 reach the list as they are.
    QTest::newRow("values as read") << false << 0 << -3 << QString() << true
                                    << core + QStringList { "--connect-timeout", "0", "--max-time", "-3" } + writeOut;
    // --insecure and --cacert stand side by side here: asking for insecure transfers does not
    // remove the bundle.
    QTest::newRow("without curl's retries") << true << 20 << 180 << "/x/cacert.pem" << false
                                            << QStringList { "--insecure", "-f", "-sS", "-L", "--connect-timeout", "20",
                                                   "--max-time", "180", "--cacert", "/x/cacert.pem" }
            + writeOut;
}

void TestHelioviewerRequest::baseArguments()
{
    QFETCH(bool, insecure);
    QFETCH(int, connectTimeout);
    QFETCH(int, maxTime);
    QFETCH(QString, caBundle);
    QFETCH(bool, curlRetries);
    QFETCH(QStringList, expected);
    QCOMPARE(curlBaseArguments(insecure, connectTimeout, maxTime, caBundle, curlRetries), expected);
    // The four-argument call must equal the call with curlRetries set to true, which fixes the
    // default of the last parameter. The row with false expects a shorter list, so it has to be
    // left out.
    if (curlRetries)
        QCOMPARE(curlBaseArguments(insecure, connectTimeout, maxTime, caBundle), expected);
}

void TestHelioviewerRequest::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    // The base carries no trailing slash; the functions add "/name/" themselves.
    const QString base = QStringLiteral("http://127.0.0.1:8080/v2");
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
    const QDateTime evening(QDate(2024, 5, 1), QTime(18, 30, 5), Qt::UTC);

    QTest::newRow("getDataSources") << dataSourcesUrl(base) << base + "/getDataSources/";
    QTest::newRow("getClosestImage") << closestImageUrl(base, 14, noon)
                                     << base + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=14";
    QTest::newRow("getJPX") << jpxUrl(base, 8, noon, evening, 600)
                            << base
            + "/getJPX/?startTime=2024-05-01T12:00:00Z&endTime=2024-05-01T18:30:05Z"
              "&sourceId=8&linked=true&jpip=true&verbose=true&cadence=600";
    // A cadence below 1 is raised to 1. Both 0 here and -30 in the next row end in cadence=1,
    // while 600 above passes unchanged.
    QTest::newRow("getJPX cadence 0") << jpxUrl(base, 8, noon, evening, 0)
                                      << base
            + "/getJPX/?startTime=2024-05-01T12:00:00Z&endTime=2024-05-01T18:30:05Z"
              "&sourceId=8&linked=true&jpip=true&verbose=true&cadence=1";
    QTest::newRow("getJPX cadence negative") << jpxUrl(base, 8, noon, evening, -30)
                                             << base
            + "/getJPX/?startTime=2024-05-01T12:00:00Z&endTime=2024-05-01T18:30:05Z"
              "&sourceId=8&linked=true&jpip=true&verbose=true&cadence=1";
    QTest::newRow("downloadImage") << downloadImageUrl(base, 184302117LL, 2048)
                                   << base + "/downloadImage/?id=184302117&width=2048&type=png";
    QTest::newRow("events flat") << eventsUrl(base, noon, QStringLiteral("flat"))
                                 << base + "/events/?startTime=2024-05-01T12:00:00Z&sources=HEK&format=flat";
    // 14:00 at an offset of 7200 s is 12:00 UTC, so the address matches the one for noon apart
    // from the format.
    QTest::newRow("events simpletree, local time")
        << eventsUrl(base, QDateTime(QDate(2024, 5, 1), QTime(14, 0, 0), QTimeZone(7200)), QStringLiteral("simpletree"))
        << base + "/events/?startTime=2024-05-01T12:00:00Z&sources=HEK&format=simpletree";
    QTest::newRow("getJP2Image") << jp2ImageUrl(base, 184302117LL) << base + "/getJP2Image/?id=184302117";
    QTest::newRow("local time sent as UTC")
        << closestImageUrl(base, 14, QDateTime(QDate(2024, 5, 1), QTime(14, 0, 0), QTimeZone(7200)))
        << base + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=14";
    // 12:00:00.999 becomes 12:00:00, not 12:00:01: the fraction is cut off, not rounded.
    QTest::newRow("milliseconds dropped")
        << closestImageUrl(base, 14, QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 999), Qt::UTC))
        << base + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=14";
    QTest::newRow("https base") << closestImageUrl(QStringLiteral("https://api.helioviewer.org/v2"), 10, noon)
                                << "https://api.helioviewer.org/v2/getClosestImage/?date=2024-05-01T12:00:00Z"
                                   "&sourceId=10";
}

void TestHelioviewerRequest::urls()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(url, expected);
}

void TestHelioviewerRequest::instantText_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("expected");
    QTest::newRow("utc") << QDateTime(QDate(2010, 6, 2), QTime(3, 4, 5), Qt::UTC) << "2010-06-02T03:04:05Z";
    // The offset is five hours behind UTC, so 01:04:05.5 becomes 06:04:05 once the half second is
    // dropped.
    QTest::newRow("offset") << QDateTime(QDate(2010, 6, 2), QTime(1, 4, 5, 500), QTimeZone(-3600 * 5))
                            << "2010-06-02T06:04:05Z";
    // An invalid instant gives an empty text. QString's comparison treats null and empty as equal,
    // so this row does not tell them apart.
    QTest::newRow("invalid") << QDateTime() << QString();
}

void TestHelioviewerRequest::instantText()
{
    QFETCH(QDateTime, instant);
    QFETCH(QString, expected);
    QCOMPARE(queryInstantText(instant), expected);
}

QTEST_GUILESS_MAIN(TestHelioviewerRequest)
#include "tst_helioviewerrequest.moc"
