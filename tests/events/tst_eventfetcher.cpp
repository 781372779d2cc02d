/*
 * Runs the event listing against a fake server that gives good answers, faulty ones or none at
 * all. addEvents() fills the server's archive, list() drives one EventFetcher through a time span
 * in 30-minute steps and waits for its finished signal, and the tests compare the collected record
 * and warnings. The expected ids and counts follow from which events are under way at the queried
 * instants, so they depend on the times set in addEvents().
 */
#include "client/HelioviewerClient.h"
#include "events/EventFetcher.h"
#include "events/EventList.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QDateTime t0(QDate(2023, 3, 30), QTime(12, 0), Qt::UTC);

void addEvents(FakeHelioviewerServer &server)
{
    FakeEventArchive &archive = server.eventArchive();
    archive.add(FakeEvent::region(QStringLiteral("ivo://helio-informatics.org/AR_13262"), t0.addDays(-2), t0.addDays(2),
        QPointF(-200, 300), 13262));
    // Lasts from 11:50 to 12:40, so the queries at 12:00 and 12:30 see it and the one at 13:00
    // does not.
    archive.add(FakeEvent::flare(QStringLiteral("ivo://helio-informatics.org/FL_1205"), t0.addSecs(-600),
        t0.addSecs(300), t0.addSecs(2400), QPointF(-180, 310), QStringLiteral("M1.4"), 13262));
    // Lasts from 12:50 to 14:30, so 13:00 is the first query to see it.
    archive.add(FakeEvent::cme(QStringLiteral("ivo://helio-informatics.org/CE_1300"), t0.addSecs(3000),
        t0.addSecs(9000), QPointF(-1100, 400)));
    // Between two queries of a 30-minute step: the listing cannot see it.
    archive.add(FakeEvent::flare(QStringLiteral("ivo://helio-informatics.org/FL_short"), t0.addSecs(300),
        t0.addSecs(420), t0.addSecs(600), QPointF(50, 50), QStringLiteral("C2.0")));
}

// finished stays false if fetch() refuses, no signal comes in time or more than one has come, so
// check it before using the record.
struct Listing {
    EventRecord record;
    QStringList warnings;
    bool finished = false;
};

// A span of whole hours gives 2 x hours + 1 queries: 5 by default, 3 for one hour, 1 for zero.
Listing list(FakeHelioviewerServer &server, const QString &format, int hours = 2)
{
    EventFetcher fetcher(nullptr);
    fetcher.setApiBase(server.baseUrl());
    fetcher.setFormat(format);
    Listing listing;
    QObject::connect(&fetcher, &EventFetcher::logMessage, [&listing](const LogLine &line) {
        if (line.severity == LogSeverity::Warning)
            listing.warnings.append(line.text);
    });
    // The spy has to be in place before fetch(), or a signal sent during that call would be
    // missed.
    QSignalSpy finished(&fetcher, &EventFetcher::finished);
    if (!fetcher.fetch(t0, t0.addSecs(hours * 3600), 1800))
        return listing;
    // If the signal already came during fetch(), wait() would sit there for a second one and time
    // out, so the spy is looked at first.
    if (finished.isEmpty() && !finished.wait(60000))
        return listing;
    listing.finished = finished.size() == 1;
    listing.record = finished.at(0).at(0).value<EventRecord>();
    return listing;
}

QStringList idsOf(const QVector<SolarEvent> &events)
{
    QStringList ids;
    for (const SolarEvent &event : events)
        ids.append(event.id.section(QLatin1Char('/'), -1));
    return ids;
}

} // namespace

class TestEventFetcher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy stores arguments as QVariant, so EventRecord must be registered before list()
        // takes one out of the spy.
        qRegisterMetaType<EventRecord>();
        TestEnvironment::resetSettings({ { "paths/curl", TestEnvironment::portableCurl() } });
    }

    // The three answer shapes give the same events, each once, sorted by start.
    void formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("flat") << "flat";
        QTest::newRow("tree") << "tree";
        QTest::newRow("simpletree") << "simpletree";
    }

    void formats()
    {
        QFETCH(QString, format);
        FakeHelioviewerServer server;
        QVERIFY(server.listen());
        addEvents(server);
        const Listing listing = list(server, format);
        QVERIFY(listing.finished);
        QCOMPARE(listing.warnings, QStringList());
        QCOMPARE(listing.record.queries.size(), 5);
        QCOMPARE(listing.record.answeredQueries(), 5);
        const QVector<SolarEvent> events = listing.record.events();
        // The archive holds four events and three are expected: FL_short, from 12:05 to 12:10,
        // falls between two queries.
        QCOMPARE(idsOf(events), QStringList({ "AR_13262", "FL_1205", "CE_1300" }));
        // The region was seen by every query, each with the position the service rotated to that instant.
        QCOMPARE(events.at(0).sightings.size(), 5);
        for (const EventSighting &sighting : events.at(0).sightings) {
            const QPointF expected = FakeEventArchive::positionAt(server.eventArchive().events().at(0), sighting.utc);
            QCOMPARE(sighting.x, expected.x());
            QCOMPARE(sighting.y, expected.y());
        }
        // The loop above would also pass with one fixed position for all instants; this makes sure
        // that the region really moved between 12:00 and 14:00.
        QVERIFY(events.at(0).sightings.at(4).x > events.at(0).sightings.at(0).x + 10.0);
        QCOMPARE(events.at(1).goesClass, QStringLiteral("M1.4"));
        QCOMPARE(events.at(1).sightings.size(), 2); // 12:00 and 12:30
        const QVector<FakeRequest> requests = server.requests("events");
        QCOMPARE(requests.size(), 5);
        QCOMPARE(requests.at(1).item("startTime"), QStringLiteral("2023-03-30T12:30:00Z"));
        QCOMPARE(requests.at(1).item("sources"), QStringLiteral("HEK"));
        QCOMPARE(requests.at(1).item("format"), format);
    }

    // Failures are warnings; the listing goes on with the other queries and ends once.
    void errorAnswers_data()
    {
        QTest::addColumn<FakeResponse>("fault");
        // Compared as the beginning of the message, so rows that stop after "HTTP 500: " or
        // "Invalid JSON: " leave the details open.
        QTest::addColumn<QString>("warning");
        QTest::newRow("error object, status 200")
            << FakeResponse::json("{\"error\":\"Unable to query the HEK.\",\"errno\":255}")
            << "WARNING: Events at 2023-03-30T12:00:00Z: Unable to query the HEK.; going on without them.";
        QTest::newRow("HTTP 500 error object") << FakeResponse::runtimeError("Unable to query the HEK.",
            255) << "WARNING: Events at 2023-03-30T12:00:00Z could not be fetched (HTTP 500: ";
        QTest::newRow("HTTP 400 page") << FakeResponse::badRequest("Invalid date")
                                       << "WARNING: Events at 2023-03-30T12:00:00Z could not be fetched (HTTP 400: ";
        QTest::newRow("not JSON") << FakeResponse::garbage()
                                  << "WARNING: Events at 2023-03-30T12:00:00Z: Invalid JSON: ";
        QTest::newRow("empty answer") << FakeResponse::emptyBody()
                                      << "WARNING: Events at 2023-03-30T12:00:00Z could not be fetched (Empty answer";
        QTest::newRow("oversized endless answer")
            << FakeResponse::endlessBody(QByteArray(64 * 1024, ' '))
            << QStringLiteral("WARNING: Events at 2023-03-30T12:00:00Z could not be fetched (the answer exceeded %1 "
                              "bytes; transfer stopped); going on without them.")
                   .arg(HelioviewerClient::jsonAnswerLimit);
        // Blanks between brackets are a valid empty list, so size is the one thing wrong here:
        // 1026 bytes over the limit.
        QTest::newRow("oversized complete answer")
            << FakeResponse::json("[" + QByteArray(HelioviewerClient::jsonAnswerLimit + 1024, ' ') + "]")
            << QStringLiteral("WARNING: Events at 2023-03-30T12:00:00Z could not be fetched (the answer exceeded %1 "
                              "bytes; transfer stopped); going on without them.")
                   .arg(HelioviewerClient::jsonAnswerLimit);
        QTest::newRow("cut short") << FakeResponse::archive().truncatedTo(40)
                                   << "WARNING: Events at 2023-03-30T12:00:00Z: Invalid JSON: ";
    }

    void errorAnswers()
    {
        QFETCH(FakeResponse, fault);
        QFETCH(QString, warning);
        FakeHelioviewerServer server;
        QVERIFY(server.listen());
        addEvents(server);
        // curl asks a 500 three times: every one of them is the fault.
        server.setFault("events", fault, fault.status == 500 ? 3 : 1);
        // One hour means queries at 12:00, 12:30 and 13:00. The fault is used up by the first, so
        // the other two are answered.
        const Listing listing = list(server, "flat", 1);
        QVERIFY(listing.finished);
        QCOMPARE(listing.warnings.size(), 1);
        QVERIFY2(listing.warnings.at(0).startsWith(warning), qPrintable(listing.warnings.at(0)));
        QCOMPARE(listing.record.queries.size(), 3);
        QVERIFY(!listing.record.queries.at(0).answered);
        QVERIFY(!listing.record.queries.at(0).message.isEmpty());
        QCOMPARE(listing.record.answeredQueries(), 2);
        // The flare and the region from 12:30, the CME from 13:00.
        QCOMPARE(idsOf(listing.record.events()), QStringList({ "AR_13262", "FL_1205", "CE_1300" }));
    }

    void malformedMembers()
    {
        FakeHelioviewerServer server;
        QVERIFY(server.listen());
        addEvents(server);
        server.eventArchive().setMalformedMembers(true);
        // Zero hours make a single query at 12:00, hence one warning that counts all four bad
        // members. The CME has not begun by then and is absent from the ids.
        const Listing listing = list(server, "tree", 0);
        QVERIFY(listing.finished);
        QCOMPARE(listing.warnings,
            QStringList({ "WARNING: Events at 2023-03-30T12:00:00Z: 4 malformed member(s) skipped (the first: "
                          "no valid start or end time)." }));
        QCOMPARE(idsOf(listing.record.events()), QStringList({ "AR_13262", "FL_1205" }));
    }

    void noServiceAtAll()
    {
        FakeHelioviewerServer server;
        QVERIFY(server.listen());
        server.refuseConnections();
        // Each of the three queries fails with its own warning, and the listing must still finish,
        // with an empty record, instead of stopping at the first failure.
        const Listing listing = list(server, "flat", 1);
        QVERIFY(listing.finished);
        QCOMPARE(listing.warnings.size(), 3);
        QCOMPARE(listing.record.answeredQueries(), 0);
        QVERIFY(listing.record.events().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEventFetcher)
#include "tst_eventfetcher.moc"
