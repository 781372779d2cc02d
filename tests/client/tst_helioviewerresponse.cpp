/*
 * Checks how raw output of curl and JSON answers of the service become typed values, with all
 * input given as literals in the rows. The status line is first split from curl's error text, a
 * body is then parsed into an object, and frame times, an image id or an image date are read from
 * that. Much of the weight lies on bad input: the functions must answer with an empty list, 0, an
 * invalid date or an error text. Each table function feeds the test function of the same name.
 */
#include "client/HelioviewerResponse.h"

#include <QJsonDocument>
#include <QTest>

using namespace HelioviewerApi;

class TestHelioviewerResponse : public QObject {
    Q_OBJECT

private slots:
    void responseObject_data();
    void responseObject();
    void frames_data();
    void frames();
    void imageIds_data();
    void imageIds();
    void imageDates_data();
    void imageDates();
    void curlTrailer_data();
    void curlTrailer();
};

// In each row, "rest" is what remains of standard error for the user once the status line is taken
// out and the ends are trimmed.
void TestHelioviewerResponse::curlTrailer_data()
{
    QTest::addColumn<QByteArray>("standardError");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("retryAfter");
    QTest::addColumn<QByteArray>("rest");
    // Ends with a line break like real curl output; the expected texts trim it.
    const QByteArray busy = "curl: (22) The requested URL returned error: 429\n";
    // The space after 200 is followed by nothing, as the header was absent, and so the retry text
    // is empty.
    QTest::newRow("success") << QByteArray("\nzel-answer 200 \n") << true << 200 << QString() << QByteArray();
    QTest::newRow("429 with Retry-After") << busy + "\nzel-answer 429 1\n" << true << 429 << "1" << busy.trimmed();
    // The value contains spaces itself, so everything after the status belongs to it. It is not
    // interpreted here; that is left to RequestError::parseRetryAfter().
    QTest::newRow("date form kept raw") << QByteArray("\nzel-answer 503 Wed, 21 Oct 2015 07:28:00 GMT\n") << true << 503
                                        << "Wed, 21 Oct 2015 07:28:00 GMT" << QByteArray();
    // Curl prints 000 when it got no HTTP answer. The line counts as found, with status 0.
    QTest::newRow("no answer") << QByteArray("curl: (7) Failed to connect\n\nzel-answer 000 \n") << true << 0
                               << QString() << QByteArray("curl: (7) Failed to connect");
    // curl's retries each leave their line; the status line comes once, after the last one.
    QTest::newRow("lines of every attempt") << busy + busy + "\nzel-answer 429 \n"
                                            << true << 429 << QString() << busy + busy.trimmed();
    // Without a status line the text is still returned, and found tells this case apart from a
    // status of 0.
    QTest::newRow("killed before the line") << busy << false << 0 << QString() << busy.trimmed();
    QTest::newRow("nothing") << QByteArray() << false << 0 << QString() << QByteArray();
    // The line is recognised by its marker and removed, even if the status cannot be read.
    QTest::newRow("status not a number") << QByteArray("zel-answer abc\n") << true << 0 << QString() << QByteArray();
    // The marker only counts at the start of a line, so an error text that happens to contain it
    // is left whole.
    QTest::newRow("marker inside a line is text")
        << QByteArray("curl: zel-answer 200\n") << false << 0 << QString() << QByteArray("curl: zel-answer 200");
}

void TestHelioviewerResponse::curlTrailer()
{
    QFETCH(QByteArray, standardError);
    QFETCH(bool, found);
    QFETCH(int, status);
    QFETCH(QString, retryAfter);
    QFETCH(QByteArray, rest);
    CurlTrailer trailer;
    // A value no row expects. It shows that the function writes the status even when it finds no
    // line.
    trailer.httpStatus = 999;
    QCOMPARE(takeCurlTrailer(standardError, &trailer), rest);
    QCOMPARE(trailer.found, found);
    QCOMPARE(trailer.httpStatus, status);
    QCOMPARE(trailer.retryAfter, retryAfter);
}

void TestHelioviewerResponse::responseObject_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::newRow("object") << QByteArray(R"({"a":1})") << true;
    QTest::newRow("empty body") << QByteArray() << false;
    QTest::newRow("garbage") << QByteArray("<html><b>Error:</b></html>") << false;
    QTest::newRow("truncated") << QByteArray(R"({"a":)") << false;
    // Valid JSON, but not an object, so it is refused like the broken bodies.
    QTest::newRow("array") << QByteArray("[1,2]") << false;
}

void TestHelioviewerResponse::responseObject()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QJsonObject object;
    QString error;
    QCOMPARE(parseResponseObject(body, &object, &error), ok);
    if (ok) {
        QVERIFY(error.isEmpty());
        QCOMPARE(object.value("a").toInt(), 1);
        return;
    }
    QVERIFY2(error.startsWith("Invalid JSON: "), qPrintable(error));
    // There must be a reason after the prefix.
    QVERIFY(error.size() > QStringLiteral("Invalid JSON: ").size());
    // An array parses without an error, so Qt has no error text to compare with. For all other bad
    // bodies the message must carry Qt's own.
    if (!body.startsWith('[')) {
        QJsonParseError parseError;
        QJsonDocument::fromJson(body, &parseError);
        QCOMPARE(error, "Invalid JSON: " + parseError.errorString());
    }
}

void TestHelioviewerResponse::frames_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVector<qint64>>("expected");
    // Numbers and numeric strings are taken, 220.9 is cut to 220, and zero, negative and null
    // entries are skipped without losing the others.
    QTest::newRow("mixed kinds") << QByteArray(R"({"frames":[100,"160",0,-5,null,220.9]})")
                                 << QVector<qint64> { 100, 160, 220 };
    // The list is passed on as received; sorting or removing repeats is up to the caller.
    QTest::newRow("kept order and repeats")
        << QByteArray(R"({"frames":[300,200,200]})") << QVector<qint64> { 300, 200, 200 };
    // An answer without a usable frames array gives an empty list, not an error.
    QTest::newRow("no frames") << QByteArray(R"({"message":"x"})") << QVector<qint64> {};
    QTest::newRow("frames not array") << QByteArray(R"({"frames":17})") << QVector<qint64> {};
    // A string must be a number as a whole: "12x" is skipped rather than read as 12.
    QTest::newRow("non-numeric string, bool, object")
        << QByteArray(R"({"frames":["abc",true,{"t":5},"12x",[9],"1714564800"]})") << QVector<qint64> { 1714564800 };
    // 1e300 does not fit into 64 bits and is skipped before it could be converted.
    QTest::newRow("huge number") << QByteArray(R"({"frames":[1e300,1714564800]})") << QVector<qint64> { 1714564800 };
}

void TestHelioviewerResponse::frames()
{
    QFETCH(QByteArray, body);
    QFETCH(QVector<qint64>, expected);
    const QVector<QDateTime> frames = frameTimes(QJsonDocument::fromJson(body).object());
    QVector<qint64> seconds;
    for (const QDateTime &frame : frames) {
        // Comparing seconds alone would not notice a time in the local zone, so the zone is
        // checked for each frame.
        QCOMPARE(frame.timeSpec(), Qt::UTC);
        seconds.append(frame.toSecsSinceEpoch());
    }
    QCOMPARE(seconds, expected);
}

// 0 stands for "no id", whether the field is missing, null, not a number or really 0. The id may
// come as a string or as a number.
void TestHelioviewerResponse::imageIds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qlonglong>("expected");
    QTest::newRow("string") << QByteArray(R"({"id":"123"})") << 123LL;
    QTest::newRow("number") << QByteArray(R"({"id":184302117})") << 184302117LL;
    QTest::newRow("zero") << QByteArray(R"({"id":0})") << 0LL;
    QTest::newRow("text") << QByteArray(R"({"id":"abc"})") << 0LL;
    QTest::newRow("missing") << QByteArray(R"({"error":"No data","errno":10})") << 0LL;
    QTest::newRow("null") << QByteArray(R"({"id":null})") << 0LL;
}

void TestHelioviewerResponse::imageIds()
{
    QFETCH(QByteArray, body);
    QFETCH(qlonglong, expected);
    QCOMPARE(imageId(QJsonDocument::fromJson(body).object()), expected);
}

void TestHelioviewerResponse::imageDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime at(QDate(2024, 5, 1), QTime(12, 0, 7), Qt::UTC);
    QTest::newRow("service form") << "2024-05-01 12:00:07" << at;
    QTest::newRow("iso ms zulu") << "2024-05-01T12:00:07.000Z" << at;
    // Milliseconds are kept here, unlike in the request addresses.
    QTest::newRow("iso ms zulu nonzero") << "2024-05-01T12:00:07.250Z"
                                         << QDateTime(QDate(2024, 5, 1), QTime(12, 0, 7, 250), Qt::UTC);
    // 14:00:07 at two hours ahead is 12:00:07 in UTC.
    QTest::newRow("iso offset") << "2024-05-01T14:00:07+02:00" << at;
    // A time without a zone is read as UTC, not as local time, so the result does not depend on
    // the machine.
    QTest::newRow("iso zoneless") << "2024-05-01T12:00:07" << at;
    QTest::newRow("iso zulu") << "2024-05-01T12:00:07Z" << at;
    QTest::newRow("empty") << QString() << QDateTime();
    QTest::newRow("garbage") << "yesterday" << QDateTime();
    // The form is right but the day does not exist. It must not roll over into March.
    QTest::newRow("bad day") << "2024-02-30 12:00:07" << QDateTime();
}

void TestHelioviewerResponse::imageDates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = parseImageDate(text);
    // Validity is compared first, and an invalid result is not looked at any further.
    QCOMPARE(parsed.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(parsed, expected);
        // Equality of two QDateTime values only compares the instant, so the zone needs its own
        // check.
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
    }
}

QTEST_GUILESS_MAIN(TestHelioviewerResponse)
#include "tst_helioviewerresponse.moc"
