/*
 * Pins down how a failed request is classified and how long to wait before the next one. Qt Test
 * runs each _data slot first and then calls the slot of the same name once per row, so a row is
 * one case and the slot body holds the shared check. The first two pairs build a RequestError and
 * sort it into busy, unanswered or neither, while the last two check plain arithmetic in
 * milliseconds. The calls are static, so no row depends on an earlier one.
 */
#include "acquisition/ServiceBackoff.h"
#include "client/RequestError.h"

#include <QtTest>

class TestServiceBackoff : public QObject {
    Q_OBJECT

private slots:
    // Busy means an HttpStatus error with 429, 502 or 503, or an empty answer to a lookup. A plain
    // 500 is a failure, not a sign of load.
    void typedBusyAnswers_data()
    {
        QTest::addColumn<RequestOperation>("operation");
        QTest::addColumn<RequestError::Kind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("busy");
        using K = RequestError::Kind;
        const RequestOperation lookup = RequestOperation::Lookup;
        const RequestOperation download = RequestOperation::Download;
        QTest::newRow("429") << lookup << K::HttpStatus << 429 << true;
        QTest::newRow("502") << download << K::HttpStatus << 502 << true;
        QTest::newRow("503") << RequestOperation::FrameIndex << K::HttpStatus << 503 << true;
        QTest::newRow("500") << lookup << K::HttpStatus << 500 << false;
        QTest::newRow("404") << download << K::HttpStatus << 404 << false;
        QTest::newRow("empty lookup answer") << lookup << K::EmptyAnswer << 200 << true;
        // Same kind and status as the empty lookup row, so only the operation turns the result to
        // false.
        QTest::newRow("empty download") << download << K::EmptyAnswer << 200 << false;
        QTest::newRow("garbage lookup answer") << lookup << K::BadAnswer << 200 << false;
        // The status belongs to the answer only where the kind says the answer failed on it.
        QTest::newRow("bad answer with status 503") << lookup << K::BadAnswer << 503 << false;
        QTest::newRow("timeout") << lookup << K::Timeout << 0 << false;
        QTest::newRow("canceled") << download << K::Canceled << 0 << false;
    }

    void typedBusyAnswers()
    {
        QFETCH(RequestOperation, operation);
        QFETCH(RequestError::Kind, kind);
        QFETCH(int, status);
        QFETCH(bool, busy);
        RequestError error;
        error.operation = operation;
        error.kind = kind;
        error.httpStatus = status;
        // The words do not matter, only the kind and status.
        error.message = busy ? QStringLiteral("anything") : QStringLiteral("returned error: 429");
        // Rows expected to be not busy carry a text that names 429, so a check that searched the
        // message would fail on them.
        QCOMPARE(ServiceBackoff::isBusyAnswer(error), busy);
    }

    void unanswered_data()
    {
        QTest::addColumn<RequestError::Kind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("unanswered");
        using K = RequestError::Kind;
        QTest::newRow("refused") << K::Refused << 0 << true;
        QTest::newRow("timed out") << K::Timeout << 0 << true;
        // The status 200 had already arrived when the connection broke, so the kind has to decide
        // and not the status.
        QTest::newRow("connection broke") << K::Network << 200 << true;
        // 504 and 408 are real HTTP answers, yet both report a timeout and are grouped with the
        // silent cases.
        QTest::newRow("gateway timeout") << K::HttpStatus << 504 << true;
        QTest::newRow("request timeout") << K::HttpStatus << 408 << true;
        QTest::newRow("busy is an answer") << K::HttpStatus << 503 << false;
        QTest::newRow("server error") << K::HttpStatus << 500 << false;
        QTest::newRow("certificate") << K::Tls << 0 << false;
        QTest::newRow("disk full") << K::Other << 200 << false;
        QTest::newRow("canceled") << K::Canceled << 0 << false;
        QTest::newRow("curl crashed") << K::Crashed << 0 << false;
        QTest::newRow("empty answer") << K::EmptyAnswer << 200 << false;
    }

    void unanswered()
    {
        QFETCH(RequestError::Kind, kind);
        QFETCH(int, status);
        QFETCH(bool, unanswered);
        RequestError error;
        error.operation = RequestOperation::Lookup;
        error.kind = kind;
        error.httpStatus = status;
        QCOMPARE(ServiceBackoff::isUnanswered(error), unanswered);
        // The two classes must not overlap, or one error would have two treatments. The operation
        // is Lookup because an empty answer is busy there, which makes the last row a real test of
        // the exclusion.
        QVERIFY(!(ServiceBackoff::isUnanswered(error) && ServiceBackoff::isBusyAnswer(error)));
    }

    void waits_data()
    {
        QTest::addColumn<int>("retryAfter");
        QTest::addColumn<int>("streak");
        QTest::addColumn<int>("wait");
        // A retryAfter of -1 means the header was absent. The third step is then 2000 * 2 * 2 =
        // 8000 ms.
        QTest::newRow("no Retry-After: the back-off") << -1 << 3 << 8000;
        // The header replaces the back-off instead of being compared with it: streak 3 alone would
        // give 8000, but 1 s is only raised to the 2000 ms floor.
        QTest::newRow("Retry-After 1 s, never below the first step") << 1 << 3 << 2000;
        QTest::newRow("Retry-After 0") << 0 << 1 << 2000;
        QTest::newRow("Retry-After 10 s over a short back-off") << 10 << 1 << 10000;
        QTest::newRow("Retry-After beyond the back-off cap") << 120 << 9 << 120000;
        // 200000 s is cut to one day, 86400 s or 86400000 ms, which still fits an int.
        QTest::newRow("Retry-After past a day") << 200000 << 1 << 86400000;
    }

    void waits()
    {
        QFETCH(int, retryAfter);
        QFETCH(int, streak);
        QFETCH(int, wait);
        QCOMPARE(ServiceBackoff::waitMs(retryAfter, streak), wait);
    }

    void delays_data()
    {
        QTest::addColumn<int>("streak");
        QTest::addColumn<int>("delay");
        QTest::newRow("first") << 1 << 2000;
        QTest::newRow("second") << 2 << 4000;
        QTest::newRow("fifth") << 5 << 32000;
        // The sixth step would be 2000 * 32 = 64000 ms, so the cap of 60000 applies.
        QTest::newRow("sixth reaches the cap") << 6 << 60000;
        // A long streak has to stay at the cap; doubling 999 times without a limit would overflow.
        QTest::newRow("far beyond") << 1000 << 60000;
        QTest::newRow("zero counts as first") << 0 << 2000;
    }

    void delays()
    {
        QFETCH(int, streak);
        QFETCH(int, delay);
        QCOMPARE(ServiceBackoff::delayMs(streak), delay);
        // The optional arguments are the first step and the cap. Both are a hundredth of the
        // defaults here, so the results shrink alike: streak 5 gives 20 * 16 = 320, and streak 6
        // gives 640 cut to 600.
        QCOMPARE(ServiceBackoff::delayMs(streak, 20, 600), std::min(delay / 100, 600));
    }
};

QTEST_MAIN(TestServiceBackoff)
#include "tst_servicebackoff.moc"
