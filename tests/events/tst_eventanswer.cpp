/*
 * Checks how the body of an events answer becomes a list of events, and how those events are
 * named, listed, merged, sorted and filtered. Two helpers write a flare and a region as JSON text;
 * the rows of shapes() join or damage that text, and readEventAnswer() must give the expected ids,
 * skip count and first reason. members() follows single values from the JSON to the printed line,
 * and mergeAndFilter() takes parsed events through merging, sorting and filtering.
 */
#include "events/EventAnswer.h"
#include "events/EventList.h"
#include "events/EventText.h"

#include <QtTest>

namespace {

const QDateTime queryTime(QDate(2023, 3, 30), QTime(12, 0), Qt::UTC);

// x goes into the JSON without added quotes, so the caller picks its type: -350.5 is a number,
// "west" with its own quotes a string. hpc_x differs from hv_hpc_x (-360 against -350.5), which
// lets members() tell which of the two was read.
QByteArray flare(const char *id, const char *goes = "M1.4", const char *x = "-350.5")
{
    return QStringLiteral("{\"event_type\":\"FL\",\"kb_archivid\":\"%1\",\"concept\":\"Flare\",\"frm_name\":\"SWPC\","
                          "\"event_starttime\":\"2023-03-30T11:50:00\",\"event_endtime\":\"2023-03-30T12:30:00\","
                          "\"event_peaktime\":\"2023-03-30T12:05:00\",\"hpc_x\":-360,\"hpc_y\":220,"
                          "\"fl_goescls\":\"%2\",\"ar_noaanum\":13262,\"id\":\"%1\",\"type\":\"FL\",\"label\":\"%2\","
                          "\"start\":\"2023-03-30T11:50:00\",\"end\":\"2023-03-30T12:30:00\",\"hv_hpc_x\":%3,"
                          "\"hv_hpc_y\":220.26}")
        .arg(QString::fromLatin1(id), QString::fromLatin1(goes), QString::fromLatin1(x))
        .toUtf8();
}

// The sparser form of an event: positions as text, the id under kb_archivid alone, no type and no
// peak. Each date stands in it once, so a replace() in the rows below changes a single member.
QByteArray region(const char *id, int noaa)
{
    return QStringLiteral("{\"event_type\":\"AR\",\"kb_archivid\":\"%1\",\"concept\":\"Active Region\","
                          "\"event_starttime\":\"2023-03-29T00:00:00\",\"event_endtime\":\"2023-03-31T00:00:00\","
                          "\"ar_noaanum\":%2,\"hv_hpc_x\":\"120.5\",\"hv_hpc_y\":\"-80\"}")
        .arg(QString::fromLatin1(id))
        .arg(noaa)
        .toUtf8();
}

} // namespace

class TestEventAnswer : public QObject {
    Q_OBJECT

private slots:
    void shapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("firstReason");

        // f starts on 30 March and r on 29 March, yet "flat" expects f first: reading keeps the
        // order of the answer and leaves sorting to sortEvents().
        const QByteArray f = flare("ivo://a/FL1");
        const QByteArray r = region("ivo://a/AR1", 13262);
        QTest::newRow("flat") << "[" + f + "," + r + "]" << true << QStringList { "ivo://a/FL1", "ivo://a/AR1" } << 0
                              << QString();
        QTest::newRow("flat empty") << QByteArray("[]") << true << QStringList() << 0 << QString();
        QTest::newRow("tree") << "[{\"name\":\"Flare\",\"pin\":\"FL\",\"groups\":[{\"name\":\"SWPC\",\"contact\":\"\","
                                 "\"url\":\"\",\"data\":["
                + f + "]}]},{\"name\":\"Active Region\",\"pin\":\"AR\",\"groups\":[{\"name\":\"NOAA\",\"data\":[" + r
                + "]}]}]" << true
                              << QStringList { "ivo://a/FL1", "ivo://a/AR1" } << 0 << QString();
        QTest::newRow("simpletree with empty buckets")
            << "{\"HEK>>Active Region\":[" + r + "],\"HEK>>Coronal Hole\":[],\"HEK>>Flare\":[" + f + "]}" << true
            << QStringList { "ivo://a/AR1", "ivo://a/FL1" } << 0 << QString();
        // An answer that fails as a whole gives no ids, a skip count of 0 and no skip reason; the
        // cause belongs in answer.error.
        QTest::newRow("error object") << QByteArray("{\"error\":\"Database unavailable\",\"errno\":1}") << false
                                      << QStringList() << 0 << QString();
        QTest::newRow("not json") << QByteArray("<html>oops</html>") << false << QStringList() << 0 << QString();
        QTest::newRow("cut short") << QByteArray("[" + f.left(f.size() / 2)) << false << QStringList() << 0
                                   << QString();
        QTest::newRow("member not an object")
            << "[42," + f + "]" << true << QStringList { "ivo://a/FL1" } << 1 << QStringLiteral("not an object");
        // Both members have to go: the region shows that kb_archivid alone is accepted as an id,
        // so removing just "id" would leave the flare readable.
        QTest::newRow("no id") << "["
                + QByteArray(f).replace("\"id\":\"ivo://a/FL1\",", "").replace("\"kb_archivid\":\"ivo://a/FL1\",", "")
                + "," + r + "]" << true
                               << QStringList { "ivo://a/AR1" } << 1 << QStringLiteral("no id");
        QTest::newRow("no time") << "[" + QByteArray(r).replace("2023-03-29T00:00:00", "soon") + "]" << true
                                 << QStringList() << 1 << QStringLiteral("no valid start or end time");
        // The end moves to 28 March, before the start on the 29th. Both dates are valid by
        // themselves, so their order is what gets the event skipped.
        QTest::newRow("ends before start")
            << "[" + QByteArray(r).replace("2023-03-31T00:00:00", "2023-03-28T00:00:00") + "]" << true << QStringList()
            << 1 << QStringLiteral("ends before it starts");
        // Text as such is accepted for a position, as the region's "120.5" shows, but "west" is no
        // number. The flare's hpc_x of -360 is not expected to stand in for it.
        QTest::newRow("position text") << "[" + flare("ivo://a/FL2", "C2.0", "\"west\"") + "," + f + "]" << true
                                       << QStringList { "ivo://a/FL1" } << 1 << QStringLiteral("no position");
        QTest::newRow("position far out") << "[" + flare("ivo://a/FL2", "C2.0", "1e9") + "]" << true << QStringList()
                                          << 1 << QStringLiteral("position out of range");
        QTest::newRow("tree group without data")
            << "[{\"name\":\"Flare\",\"pin\":\"FL\",\"groups\":[{\"name\":\"SWPC\"},{\"name\":\"x\",\"data\":[" + f
                + "]}]}]"
            << true << QStringList { "ivo://a/FL1" } << 1 << QStringLiteral("a group without a list of events");
        QTest::newRow("simpletree bucket not a list")
            << "{\"HEK>>Flare\":{\"a\":1},\"HEK>>CME\":[" + f + "]}" << true << QStringList { "ivo://a/FL1" } << 1
            << QStringLiteral("a group without a list of events");
    }

    void shapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QStringList, ids);
        QFETCH(int, skipped);
        QFETCH(QString, firstReason);
        const EventAnswer answer = readEventAnswer(body, queryTime);
        QCOMPARE(answer.ok, ok);
        // ok and error have to agree: text on failure, none on success. Skipped members do not
        // make an answer fail.
        QCOMPARE(answer.error.isEmpty(), ok);
        QStringList read;
        for (const SolarEvent &event : answer.events)
            read.append(event.id);
        QCOMPARE(read, ids);
        QCOMPARE(answer.skipped, skipped);
        QCOMPARE(answer.firstSkipReason, firstReason);
    }

    void members()
    {
        const EventAnswer answer
            = readEventAnswer("[" + flare("ivo://a/FL1") + "," + region("ivo://a/AR1", 13262) + "]", queryTime);
        QCOMPARE(answer.events.size(), 2);
        const SolarEvent &f = answer.events.at(0);
        QCOMPARE(f.type, QStringLiteral("FL"));
        QCOMPARE(f.goesClass, QStringLiteral("M1.4"));
        QCOMPARE(f.noaaNumber, 13262);
        QCOMPARE(f.startUtc, QDateTime(QDate(2023, 3, 30), QTime(11, 50), Qt::UTC));
        QCOMPARE(f.peakUtc, QDateTime(QDate(2023, 3, 30), QTime(12, 5), Qt::UTC));
        QCOMPARE(f.endUtc, QDateTime(QDate(2023, 3, 30), QTime(12, 30), Qt::UTC));
        QCOMPARE(f.sightings.size(), 1);
        // The sighting is dated with the instant passed to readEventAnswer(), not with a time from
        // the JSON.
        QCOMPARE(f.sightings.at(0).utc, queryTime);
        QCOMPARE(f.sightings.at(0).x, -350.5);
        QCOMPARE(f.sightings.at(0).y, 220.26);
        QCOMPARE(eventTitle(f), QStringLiteral("M1.4 flare"));
        QCOMPARE(eventRoiName(f), QStringLiteral("M1.4 flare 12:05"));
        // Numbers as text, the type from event_type, no peak.
        const SolarEvent &r = answer.events.at(1);
        QCOMPARE(r.type, QStringLiteral("AR"));
        QCOMPARE(r.sightings.at(0).x, 120.5);
        QCOMPARE(r.sightings.at(0).y, -80.0);
        QVERIFY(!r.peakUtc.isValid());
        QCOMPARE(eventRoiName(r), QStringLiteral("NOAA 13262"));
        QCOMPARE(eventMarkerText(r), QStringLiteral("AR 13262"));
        // Eight fields parted by tabs. The position is rounded to one decimal here, so 220.26
        // appears as 220.3, while the sighting keeps the full value.
        QCOMPARE(eventListLine(f),
            QStringLiteral("FL\tM1.4 flare\t2023-03-30T11:50:00Z\t2023-03-30T12:05:00Z\t2023-03-30T12:30:00Z\t"
                           "-350.5,220.3\tNOAA 13262\tivo://a/FL1"));
    }

    void goesClasses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("flux");
        // The letter gives the power of ten and the number multiplies it: M is 1e-5, so M1.4 is
        // 1.4e-5, and X10 is 10 x 1e-4 = 1e-3.
        QTest::newRow("M1.4") << "M1.4" << 1.4e-5;
        QTest::newRow("c5") << "c5" << 5e-6;
        QTest::newRow("X10") << "X10" << 1e-3;
        // A letter with no number counts as 1. Unusable text gives 0, even M1.4x, whose beginning
        // would be valid.
        QTest::newRow("A letter alone") << "B" << 1e-7;
        QTest::newRow("blank") << " " << 0.0;
        QTest::newRow("unknown letter") << "Q1.0" << 0.0;
        QTest::newRow("zero") << "M0" << 0.0;
        QTest::newRow("trailing text") << "M1.4x" << 0.0;
    }

    void goesClasses()
    {
        QFETCH(QString, text);
        QFETCH(double, flux);
        // The tolerance is a billionth of the expected flux. Where 0 is expected it is 0 too, so
        // the result must be exactly 0 and the comparison has to be <= rather than <.
        QVERIFY2(qAbs(goesClassFlux(text) - flux) <= flux * 1e-9, qPrintable(QString::number(goesClassFlux(text))));
    }

    void queryInstants_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("stepSeconds");
        QTest::addColumn<QStringList>("instants");
        QTest::newRow("even") << 60 << 1800 << QStringList { "00:00", "00:30", "01:00" };
        // After 00:30 the next step would be 01:00, past the end, so the end itself becomes the
        // last instant.
        QTest::newRow("end between steps") << 50 << 1800 << QStringList { "00:00", "00:30", "00:50" };
        QTest::newRow("one instant") << 0 << 1800 << QStringList { "00:00" };
        // The step of 10 s is raised to a minute: 3 instants instead of the 13 that 10 s would
        // give.
        QTest::newRow("step below a minute") << 2 << 10 << QStringList { "00:00", "00:01", "00:02" };
    }

    void queryInstants()
    {
        QFETCH(int, minutes);
        QFETCH(int, stepSeconds);
        QFETCH(QStringList, instants);
        const QDateTime start(QDate(2023, 3, 30), QTime(0, 0), Qt::UTC);
        QStringList got;
        for (const QDateTime &instant : eventQueryInstants(start, start.addSecs(minutes * 60), stepSeconds))
            got.append(instant.toString("HH:mm"));
        QCOMPARE(got, instants);
        QVERIFY(eventQueryInstants(start, start.addSecs(-1), stepSeconds).isEmpty());
    }

    void mergeAndFilter()
    {
        QVector<SolarEvent> events;
        const QDateTime later = queryTime.addSecs(1800);
        // The answer for 12:30 is merged before the one for 12:00, so the sightings come out in
        // time order only if mergeEvents() places them by time and not by arrival.
        mergeEvents(&events, readEventAnswer("[" + flare("ivo://a/FL1") + "]", later).events);
        mergeEvents(&events,
            readEventAnswer(
                "[" + region("ivo://a/AR1", 13262) + "," + flare("ivo://a/FL1", "M1.4", "-340") + "]", queryTime)
                .events);
        QCOMPARE(events.size(), 2);
        // One event, two sightings in time order.
        QCOMPARE(events.at(0).sightings.size(), 2);
        QCOMPARE(events.at(0).sightings.at(0).utc, queryTime);
        QCOMPARE(events.at(0).sightings.at(0).x, -340.0);
        // 12:29 is one minute from the later sighting and 29 from the earlier one.
        QCOMPARE(events.at(0).nearestSighting(later.addSecs(-60)).x, -350.5);
        sortEvents(&events);
        QCOMPARE(events.at(0).id, QStringLiteral("ivo://a/AR1"));

        EventFilter filter;
        filter.types = QStringList { "FL" };
        QCOMPARE(filteredEvents(events, filter).size(), 1);
        // M2 is 2e-5, above the flare's 1.4e-5, and the type list still shuts out the region, so
        // nothing is left.
        filter.minimumFlareFlux = goesClassFlux("M2");
        QCOMPARE(filteredEvents(events, filter).size(), 0);
        filter.types.clear();
        // Regions have no class and stay.
        QCOMPARE(filteredEvents(events, filter).size(), 1);
        // A fresh filter drops the flux minimum, which would keep the flare out by itself. Both
        // events carry the number 13262, yet one match is expected; the search also ignores case.
        filter = EventFilter();
        filter.text = "noaa 13";
        QCOMPARE(filteredEvents(events, filter).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEventAnswer)
#include "tst_eventanswer.moc"
