/*
 * Checks how RequestError turns raw results into its own values: a curl exit code with an HTTP
 * status into a Kind, a retry-after text into seconds, and an operation into a request name. The
 * conversions are static calls that get everything they need as arguments, so rows share no state
 * and can run singly or in any order.
 */
#include "client/RequestError.h"

#include <QTest>

using Kind = RequestError::Kind;

class TestRequestError : public QObject {
    Q_OBJECT

private slots:
    void curlExits_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("status");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("refused") << 7 << 0 << Kind::Refused;
        QTest::newRow("timed out") << 28 << 0 << Kind::Timeout;
        QTest::newRow("429") << 22 << 429 << Kind::HttpStatus;
        QTest::newRow("404") << 22 << 404 << Kind::HttpStatus;
        // Exit code 22 is curl's own report of an error status under -f, so it is enough by
        // itself; a status of 0 does not turn the result into Network or Other.
        QTest::newRow("22 without its status line") << 22 << 0 << Kind::HttpStatus;
        QTest::newRow("host not found") << 6 << 0 << Kind::Network;
        QTest::newRow("empty reply") << 52 << 0 << Kind::Network;
        // The status was 200, yet the connection broke afterwards. The exit code decides, here and
        // for the cut body below.
        QTest::newRow("connection reset") << 56 << 200 << Kind::Network;
        QTest::newRow("cut body") << 18 << 200 << Kind::BadAnswer;
        QTest::newRow("certificate") << 60 << 0 << Kind::Tls;
        QTest::newRow("handshake") << 35 << 0 << Kind::Tls;
        QTest::newRow("write error") << 23 << 200 << Kind::Other;
        QTest::newRow("malformed address") << 3 << 0 << Kind::Other;
        // Here the exit code settles nothing and the status of 500 decides. Compare the write
        // error above, where a status of 200 leaves Other.
        QTest::newRow("unknown code, error status") << 99 << 500 << Kind::HttpStatus;
    }

    void curlExits()
    {
        QFETCH(int, exitCode);
        QFETCH(int, status);
        QFETCH(Kind, kind);
        QCOMPARE(RequestError::kindOfCurlExit(exitCode, status), kind);
    }

    void retryAfter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("seconds");
        // -1 stands for "no usable value" and must stay distinct from 0, which is a valid wait of
        // no time.
        QTest::newRow("absent") << QString() << -1;
        QTest::newRow("seconds") << "1" << 1;
        QTest::newRow("spaces") << " 120 " << 120;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-5" << -1;
        QTest::newRow("fraction") << "1.5" << -1;
        QTest::newRow("words") << "soon" << -1;
        // Waits are capped at 86400 s, which is 24 * 3600; seven days are 604800 s.
        QTest::newRow("a week is a day") << "604800" << 86400;
        // Twenty nines do not fit a 64-bit integer, but the value still counts as a very long wait
        // and is capped instead of being refused with -1.
        QTest::newRow("too many digits") << "99999999999999999999" << 86400;
        QTest::newRow("date 90 s ahead") << "Fri, 01 Mar 2024 12:01:30 GMT" << 90;
        // One hour before now would be -3600 s; it is raised to 0, not reported as unusable.
        QTest::newRow("date in the past") << "Fri, 01 Mar 2024 11:00:00 GMT" << 0;
        QTest::newRow("date without GMT") << "Fri, 01 Mar 2024 12:01:30" << -1;
    }

    void retryAfter()
    {
        QFETCH(QString, value);
        QFETCH(int, seconds);
        // The clock is passed in, so the date rows give the same result on every run: 12:01:30
        // less 12:00:00 is 90 s.
        const QDateTime now(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);
        QCOMPARE(RequestError::parseRetryAfter(value, now), seconds);
    }

    void operationNames_data()
    {
        QTest::addColumn<RequestOperation>("operation");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << RequestOperation::None << "curl";
        QTest::newRow("catalog") << RequestOperation::Catalog << "getDataSources";
        QTest::newRow("frame index") << RequestOperation::FrameIndex << "getJPX";
        QTest::newRow("lookup") << RequestOperation::Lookup << "getClosestImage";
        QTest::newRow("download") << RequestOperation::Download << "downloadImage";
        QTest::newRow("original") << RequestOperation::Original << "getJP2Image";
    }

    void operationNames()
    {
        QFETCH(RequestOperation, operation);
        QFETCH(QString, name);
        QCOMPARE(RequestError::operationName(operation), name);
    }
};

QTEST_GUILESS_MAIN(TestRequestError)
#include "tst_requesterror.moc"
