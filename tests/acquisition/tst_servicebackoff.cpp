#include "acquisition/ServiceBackoff.h"
#include "client/RequestError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtTest>

class TestServiceBackoff : public QObject {
    Q_OBJECT

private slots:
    void busyAnswers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("busy");
        const QString emptyAnswer = "Empty answer where JSON was due.";
        QJsonParseError garbage;
        QJsonDocument::fromJson("<html>", &garbage);
        const QString garbageAnswer = "Invalid JSON: " + garbage.errorString();
        QTest::newRow("429") << "getClosestImage"
                             << "curl: (22) The requested URL returned error: 429" << true;
        QTest::newRow("502") << "downloadImage"
                             << "curl: (22) The requested URL returned error: 502" << true;
        QTest::newRow("503") << "getClosestImage"
                             << "curl: (22) The requested URL returned error: 503" << true;
        QTest::newRow("500") << "getClosestImage"
                             << "curl: (22) The requested URL returned error: 500" << false;
        QTest::newRow("404") << "downloadImage"
                             << "curl: (22) The requested URL returned error: 404" << false;
        QTest::newRow("5030") << "getClosestImage"
                              << "curl: (22) The requested URL returned error: 5030" << false;
        QTest::newRow("empty lookup answer") << "getClosestImage" << emptyAnswer << true;
        QTest::newRow("garbage lookup answer") << "getClosestImage" << garbageAnswer << false;
        QTest::newRow("empty download") << "downloadImage" << emptyAnswer << false;
        QTest::newRow("timeout") << "getClosestImage"
                                 << "curl: (28) Operation timed out" << false;
        QTest::newRow("canceled") << "downloadImage"
                                  << "canceled by the user" << false;
    }

    void busyAnswers()
    {
        QFETCH(QString, operation);
        QFETCH(QString, message);
        QFETCH(bool, busy);
        QCOMPARE(ServiceBackoff::isBusyAnswer(operation, message), busy);
    }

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
        QCOMPARE(ServiceBackoff::isBusyAnswer(error), busy);
    }

    void delays_data()
    {
        QTest::addColumn<int>("streak");
        QTest::addColumn<int>("delay");
        QTest::newRow("first") << 1 << 2000;
        QTest::newRow("second") << 2 << 4000;
        QTest::newRow("fifth") << 5 << 32000;
        QTest::newRow("sixth reaches the cap") << 6 << 60000;
        QTest::newRow("far beyond") << 1000 << 60000;
        QTest::newRow("zero counts as first") << 0 << 2000;
    }

    void delays()
    {
        QFETCH(int, streak);
        QFETCH(int, delay);
        QCOMPARE(ServiceBackoff::delayMs(streak), delay);
        QCOMPARE(ServiceBackoff::delayMs(streak, 20, 600), std::min(delay / 100, 600));
    }
};

QTEST_MAIN(TestServiceBackoff)
#include "tst_servicebackoff.moc"
