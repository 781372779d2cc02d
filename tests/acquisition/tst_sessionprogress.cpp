/*
 * Replays scripted engine events into a SessionProgress and compares the texts and numbers it then
 * reports. run() turns each command into one call, or one call per request of a range, and
 * rowsText() and rateText() flatten the result into strings that a table row can hold. The script
 * passes the time with every call, so paces and remaining times can be worked out by hand from the
 * numbers after "@". A script has to follow the order of a session: begin, then plan, then lookups
 * and their outcomes, then videos, then finish.
 */
#include "acquisition/SessionProgress.h"

#include <QtTest>

// Each case is a script of engine events with two datasources, A (AIA 171, sourceId 10) and L (LASCO C2,
// sourceId 4), and what the bookkeeping then shows. Commands, separated by ";", each optionally ending in
// "@MS" (the clock) or "@MS+STEP" for a range (the clock of each further request advancing by STEP):
//   begin PROBED VIDEOS     the letters of the probed datasources ("-" for none), the videos expected
//   plan LETTERS [KEPT]     the planned lookups in request order; KEPT a status letter per request
//   look N[-M], down N[-M]  a lookup or download begins
//   out N[-M] X             the outcome is written: O ok, S rejected time, D duplicate, F lookup error,
//                           W download error, C corrupt image
//   vplan LETTERS; vstart A; vend A 1|0; tick (the clock alone); finish 0|1 (1: canceled)
namespace {

// Letters outside the list, "-" among them, give None, which in the KEPT word of a plan marks a
// request still to be made: "OS---" is one accepted, one rejected and three open.
ManifestStatus statusOf(QChar letter)
{
    switch (letter.toLatin1()) {
    case 'O':
        return ManifestStatus::Ok;
    case 'S':
        return ManifestStatus::RejectedTime;
    case 'D':
        return ManifestStatus::Duplicate;
    case 'F':
        return ManifestStatus::LookupError;
    case 'W':
        return ManifestStatus::DownloadError;
    case 'C':
        return ManifestStatus::CorruptImage;
    default:
        return ManifestStatus::None;
    }
}

// Every letter but A gives LASCO C2, so a mistyped letter is not reported.
int sourceOf(QChar letter)
{
    return letter == QLatin1Char('A') ? 10 : 4;
}

// The order here is the order of the rows in every expected text: AIA 171 first, even when just L
// is probed.
QList<SelectedSource> twoSources()
{
    return { SelectedSource { 10, QStringLiteral("AIA 171"), QStringLiteral("SDO/AIA/171") },
        SelectedSource { 4, QStringLiteral("LASCO C2"), QStringLiteral("SOHO/LASCO/C2/white-light") } };
}

// Missing words and times are read with value(), which gives an empty string and so the number 0:
// a command without "@" happens at clock 0, and one without "+STEP" has the same time for its
// whole range.
void run(SessionProgress &progress, const QString &script)
{
    for (const QString &commandText : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString command = commandText.trimmed();
        qint64 at = 0;
        qint64 step = 0;
        const int clock = command.indexOf(QLatin1Char('@'));
        if (clock >= 0) {
            const QStringList times = command.mid(clock + 1).split(QLatin1Char('+'));
            at = times.value(0).toLongLong();
            step = times.value(1).toLongLong();
            // The clock is cut off before the command is split into words, otherwise it would
            // count as an argument: "plan AA @1000" would take "@1000" for the KEPT word.
            command = command.left(clock).trimmed();
        }
        const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        int first = -1;
        int last = -1;
        // Only these verbs have a request number or range as their first argument; "2" gives first
        // = last = 2, "0-3" gives 0 and 3.
        if (verb == QLatin1String("look") || verb == QLatin1String("down") || verb == QLatin1String("out")) {
            const QStringList range = words.value(1).split(QLatin1Char('-'));
            first = range.value(0).toInt();
            last = range.size() > 1 ? range.value(1).toInt() : first;
        }
        if (verb == QLatin1String("begin")) {
            QSet<int> probed;
            // "-" has to be skipped, since sourceOf() would turn it into LASCO C2.
            for (const QChar letter : words.value(1))
                if (letter != QLatin1Char('-'))
                    probed.insert(sourceOf(letter));
            progress.begin(twoSources(), probed, words.value(2).toInt(), at);
        } else if (verb == QLatin1String("plan")) {
            QVector<int> sources;
            for (const QChar letter : words.value(1))
                sources.append(sourceOf(letter));
            // Stays empty when the script has no KEPT word, which is a fresh session; a resumed
            // one gives one letter per planned request.
            QVector<ManifestStatus> kept;
            for (const QChar letter : words.value(2))
                kept.append(statusOf(letter));
            progress.planReady(sources, kept, at);
        } else if (verb == QLatin1String("look")) {
            for (int i = first; i <= last; ++i)
                progress.lookupStarted(i, at + (i - first) * step);
        } else if (verb == QLatin1String("down")) {
            for (int i = first; i <= last; ++i)
                progress.downloadStarted(i, at + (i - first) * step);
        } else if (verb == QLatin1String("out")) {
            // "out 0-1 O @6000+6000" writes request 0 at 6000 ms and request 1 at 12000 ms. The
            // status letter is required, as at(0) needs a non-empty word.
            for (int i = first; i <= last; ++i)
                progress.outcome(i, statusOf(words.value(2).at(0)), at + (i - first) * step);
        } else if (verb == QLatin1String("vplan")) {
            // One letter per video, so a datasource may appear more than once: "AAL" plans two for
            // AIA 171 and one for LASCO C2.
            QVector<int> sources;
            for (const QChar letter : words.value(1))
                sources.append(sourceOf(letter));
            progress.videosPlanned(sources, at);
        } else if (verb == QLatin1String("vstart")) {
            progress.videoStarted(sourceOf(words.value(1).at(0)), at);
        } else if (verb == QLatin1String("vend")) {
            progress.videoEnded(sourceOf(words.value(1).at(0)), words.value(2) == QLatin1String("1"), at);
        } else if (verb == QLatin1String("tick")) {
            // Moves the clock without an event, to show what elapsed time alone changes.
            progress.advance(at);
        } else if (verb == QLatin1String("finish")) {
            progress.finish(words.value(1) == QLatin1String("1"), at);
        } else {
            // qFail() marks the test as failed but does not leave this function, so the rest of
            // the script still runs.
            QTest::qFail(qPrintable(QStringLiteral("unknown command: ") + command), __FILE__, __LINE__);
        }
    }
}

// "AIA 171 looking up 1/2 a1 s0 f0; LASCO C2 ..." with " v1/2" where the video phase has begun.
QString rowsText(const SessionProgress &progress)
{
    QStringList rows;
    for (const SessionProgress::Row &row : progress.rows()) {
        // The planned count is -1 until the plan is known, hence "0/-1" in the cases that end in
        // the probe.
        QString text = QStringLiteral("%1 %2 %3/%4 a%5 s%6 f%7")
                           .arg(row.nickname, SessionProgress::stateName(row.state))
                           .arg(row.finished)
                           .arg(row.planned)
                           .arg(row.accepted)
                           .arg(row.skipped)
                           .arg(row.failed);
        // A negative count means that no videos have been planned yet. Once they are, a datasource
        // without one shows "v0/0", which is different from showing nothing.
        if (row.videos >= 0)
            text += QStringLiteral(" v%1/%2").arg(row.videosMade).arg(row.videos);
        rows << text;
    }
    return rows.join(QStringLiteral("; "));
}

// A negative rate stands for one not yet known; others keep two decimals, so 2 outcomes in 7 s
// read 17.14.
QString rateText(double rate)
{
    return rate < 0.0 ? QStringLiteral("-") : QString::number(rate, 'f', 2);
}

} // namespace

class TestSessionProgress : public QObject {
    Q_OBJECT

private slots:
    // The rates follow from outcomes and clock. In the case of the latest outcomes, sixty in 150 s
    // would average 24 per minute, but the last fifty came within 50 s, and 60 per minute is
    // expected, leaving 40 s for the other 40 lookups.
    void events_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("rate");
        // -1 means that there is no estimate, while 0 is a real answer: nothing is left to do.
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<QString>("pace");

        QTest::newRow("probe") << "begin L 2"
                               << "AIA 171 waiting 0/-1 a0 s0 f0; LASCO C2 probing 0/-1 a0 s0 f0"
                               << ""
                               << "-" << qint64(-1) << "";
        QTest::newRow("plan ready: every datasource with lookups left is looked up")
            << "begin L 2 @0; plan AALL @1000"
            << "AIA 171 looking up 0/2 a0 s0 f0; LASCO C2 looking up 0/2 a0 s0 f0"
            << ""
            << "-" << qint64(-1) << "-- frames/min";
        QTest::newRow("first lookup") << "begin - 0; plan AALL; look 0"
                                      << "AIA 171 looking up 0/2 a0 s0 f0; LASCO C2 looking up 0/2 a0 s0 f0"
                                      << "Looking up AIA 171 (1 / 2)"
                                      << "-" << qint64(-1) << "-- frames/min";
        // The download changes the state of the datasource it belongs to; LASCO C2 goes on as
        // looking up.
        QTest::newRow("download") << "begin - 0; plan AALL; look 0; down 0"
                                  << "AIA 171 downloading 0/2 a0 s0 f0; LASCO C2 looking up 0/2 a0 s0 f0"
                                  << "Downloading AIA 171 (1 / 2)"
                                  << "-" << qint64(-1) << "-- frames/min";
        // Request 3 is the last one started and the second of LASCO C2, so the text says 2 / 2 and
        // not 4 / 4.
        QTest::newRow("place among its own datasource's lookups")
            << "begin - 0; plan ALAL; look 0-3"
            << "AIA 171 looking up 0/2 a0 s0 f0; LASCO C2 looking up 0/2 a0 s0 f0"
            << "Looking up LASCO C2 (2 / 2)"
            << "-" << qint64(-1) << "-- frames/min";
        // Rejected times and duplicates count as skipped, the three error kinds as failed. A
        // datasource ends as failed when all its lookups failed, as LASCO C2 here; one failure
        // among four leaves AIA 171 done. Six outcomes in 6 s give 60 per minute.
        QTest::newRow("outcomes counted by kind")
            << "begin - 0 @0; plan AAAALL @0; look 0-5 @0; out 0 O @1000; out 1 S @2000; out 2 D @3000; "
               "out 3 F @4000; out 4 W @5000; out 5 C @6000"
            << "AIA 171 done 4/4 a1 s2 f1; LASCO C2 failed 2/2 a0 s0 f2"
            << "Looking up LASCO C2 (2 / 2)"
            << "60.00" << qint64(0) << "about 0 s left";
        // Request 0 was never started with "look", so its outcome leaves every count and the pace
        // untouched.
        QTest::newRow("an outcome without its lookup is not this run's")
            << "begin - 0; plan AA; out 0 O @1000"
            << "AIA 171 looking up 0/2 a0 s0 f0; LASCO C2 done 0/0 a0 s0 f0"
            << ""
            << "-" << qint64(-1) << "-- frames/min";
        // Two outcomes in 12 s are 10 per minute, or 6 s each, and the eight lookups left take 8 *
        // 6 = 48 s.
        QTest::newRow("pace and time left") << "begin - 0 @0; plan AAAAAAAAAA @0; look 0-1 @0; out 0-1 O @6000+6000"
                                            << "AIA 171 looking up 2/10 a2 s0 f0; LASCO C2 done 0/0 a0 s0 f0"
                                            << "Looking up AIA 171 (2 / 10)"
                                            << "10.00" << qint64(48) << "10.0 frames/min, about 48 s left";
        // The third lookup starts at 24 s and brings no outcome, but it moves the clock: two
        // outcomes in 24 s are 5 per minute, and 8 * 12 = 96 s remain.
        QTest::newRow("a stall lowers the pace")
            << "begin - 0 @0; plan AAAAAAAAAA @0; look 0-1 @0; out 0-1 O @6000+6000; look 2 @24000"
            << "AIA 171 looking up 2/10 a2 s0 f0; LASCO C2 done 0/0 a0 s0 f0"
            << "Looking up AIA 171 (3 / 10)"
            << "5.00" << qint64(96) << "5.0 frames/min, about 1 min 36 s left";
        // Ten slow outcomes (10 s apart), then fifty fast ones (1 s apart): the pace is the fast one.
        QTest::newRow("pace of the latest outcomes")
            << "begin - 0 @0; plan " + QString(100, QLatin1Char('A'))
                + " @0; look 0-59 @0; out 0-9 O @10000+10000; out 10-59 O @101000+1000"
            << "AIA 171 looking up 60/100 a60 s0 f0; LASCO C2 done 0/0 a0 s0 f0"
            << "Looking up AIA 171 (60 / 100)"
            << "60.00" << qint64(40) << "60.0 frames/min, about 40 s left";
        // The time covers the lookups alone, 4 * 6 = 24 s. No video has been timed yet, so the
        // videos are named by number instead of being added to it.
        QTest::newRow("videos not yet timed") << "begin - 2 @0; plan AAAALL @0; look 0-1 @0; out 0-1 O @6000+6000"
                                              << "AIA 171 looking up 2/4 a2 s0 f0; LASCO C2 looking up 0/2 a0 s0 f0"
                                              << "Looking up AIA 171 (2 / 4)"
                                              << "10.00" << qint64(24) << "10.0 frames/min, about 24 s left + 2 videos";
        // AIA 171 has an accepted frame and waits for its video, while LASCO C2 accepted nothing
        // and is done. With no lookup left and no video timed there is no estimate.
        QTest::newRow("waiting for its video") << "begin - 2 @0; plan AL @0; look 0-1 @0; out 0 O @1000; out 1 S @2000"
                                               << "AIA 171 waiting 1/1 a1 s0 f0; LASCO C2 done 1/1 a0 s1 f0"
                                               << "Looking up LASCO C2 (1 / 1)"
                                               << "60.00" << qint64(-1) << "2 videos to make";
        // The pace is still measured against the running clock after the last outcome: two
        // outcomes by 3 s are 40 per minute.
        QTest::newRow("encoding, untimed")
            << "begin - 2 @0; plan AL @0; look 0-1 @0; out 0-1 O @1000; vplan AL @3000; vstart A @3000"
            << "AIA 171 encoding 1/1 a1 s0 f0 v0/1; LASCO C2 waiting 1/1 a1 s0 f0 v0/1"
            << ""
            << "40.00" << qint64(-1) << "2 videos to make";
        // The first video took 7 - 3 = 4 s, which becomes the estimate for the one left.
        QTest::newRow("encoding, timed by the first video")
            << "begin - 2 @0; plan AL @0; look 0-1 @0; out 0-1 O @1000; vplan AL @3000; vstart A @3000; "
               "vend A 1 @7000; vstart L @7000"
            << "AIA 171 done 1/1 a1 s0 f0 v1/1; LASCO C2 encoding 1/1 a1 s0 f0 v0/1"
            << ""
            << "17.14" << qint64(4) << "about 4 s left";
        // Two videos at 4 s each are 8 s, less the 2 s the current one has already run at the
        // tick: 6 s.
        QTest::newRow("the video being made counts its time")
            << "begin - 2 @0; plan AL @0; look 0-1 @0; out 0-1 O @1000; vplan AAL @3000; vstart A @3000; "
               "vend A 1 @7000; vstart A @7000; tick @9000"
            << "AIA 171 encoding 1/1 a1 s0 f0 v1/2; LASCO C2 waiting 1/1 a1 s0 f0 v0/1"
            << ""
            << "13.33" << qint64(6) << "about 6 s left";
        // A failed video is over all the same, so nothing is left, but it turns its datasource to
        // failed although the frame was accepted. One outcome is not enough for a rate.
        QTest::newRow("a failed video")
            << "begin - 1 @0; plan A @0; look 0 @0; out 0 O @1000; vplan A; vstart A; vend A 0"
            << "AIA 171 failed 1/1 a1 s0 f0 v0/1; LASCO C2 done 0/0 a0 s0 f0 v0/0"
            << ""
            << "-" << qint64(0) << "about 0 s left";
        // After finish the rate ends at the last outcome, not at the end of the session: 4
        // outcomes in 3 s are 80 per minute, where 5 s would give 48. The time left and the pace
        // text are cleared.
        QTest::newRow("completed")
            << "begin - 1 @0; plan AALL @0; look 0-3 @0; out 0-1 O @1000+1000; out 2-3 F @3000; vplan A @4000; "
               "vstart A @4000; vend A 1 @5000; finish 0 @5000"
            << "AIA 171 done 2/2 a2 s0 f0 v1/1; LASCO C2 failed 2/2 a0 s0 f2 v0/0"
            << ""
            << "80.00" << qint64(-1) << "";
        // AIA 171 has its only lookup behind it and still shows as stopped, because the cancel
        // came before its video. The rate again ends at the last outcome: two in 2 s.
        QTest::newRow("canceled mid-lookups")
            << "begin - 1 @0; plan ALL @0; look 0-2 @0; out 0-1 O @1000+1000; finish 1 @3000"
            << "AIA 171 stopped 1/1 a1 s0 f0; LASCO C2 stopped 1/2 a1 s0 f0"
            << ""
            << "60.00" << qint64(-1) << "";
        QTest::newRow("canceled in the probe") << "begin AL 0; finish 1"
                                               << "AIA 171 stopped 0/-1 a0 s0 f0; LASCO C2 stopped 0/-1 a0 s0 f0"
                                               << ""
                                               << "-" << qint64(-1) << "";
        // The two kept rows count towards 4/5 but not towards the pace: this run made two in 12 s,
        // so the last lookup needs 6 s.
        QTest::newRow("resume: kept rows count, the pace is this run's")
            << "begin - 0 @0; plan AAAAA OS--- @0; look 2-3 @0; out 2-3 O @6000+6000"
            << "AIA 171 looking up 4/5 a3 s1 f0; LASCO C2 done 0/0 a0 s0 f0"
            << "Looking up AIA 171 (4 / 5)"
            << "10.00" << qint64(6) << "10.0 frames/min, about 6 s left";
        // Request 0 was kept as accepted, so its second outcome adds nothing. That leaves a single
        // outcome for this run, too few for a rate.
        QTest::newRow("resume: a kept row is not counted again")
            << "begin - 0 @0; plan AA O- @0; look 1 @0; out 0 O @1000; out 1 W @2000"
            << "AIA 171 done 2/2 a1 s0 f1; LASCO C2 done 0/0 a0 s0 f0"
            << "Looking up AIA 171 (2 / 2)"
            << "-" << qint64(0) << "about 0 s left";
    }

    void events()
    {
        QFETCH(QString, script);
        QFETCH(QString, rows);
        QFETCH(QString, state);
        QFETCH(QString, rate);
        QFETCH(qint64, secondsLeft);
        QFETCH(QString, pace);
        // A fresh object per table row, so no counts or clock carry over between scripts.
        SessionProgress progress;
        run(progress, script);
        QCOMPARE(rowsText(progress), rows);
        QCOMPARE(progress.stateText(), state);
        QCOMPARE(rateText(progress.framesPerMinute()), rate);
        QCOMPARE(progress.secondsLeft(), secondsLeft);
        QCOMPARE(progress.paceText(), pace);
        // A copy, as the fronts receive it, tells the same.
        const SessionProgress copy = progress;
        QCOMPARE(rowsText(copy), rows);
        QCOMPARE(copy.paceText(), pace);
    }

    void totals()
    {
        SessionProgress progress;
        run(progress,
            "begin - 0 @0; plan AALLL FO--- @0; look 2-4 @0; out 2 O @2000; out 3 C @4000; out 4 S @6000; "
            "finish 0 @7000");
        // Kept and new rows add up: 2 + 3 finished. Accepted are the kept O and request 2, failed
        // the kept F and the corrupt request 3; the rejected request 4 is in neither number. Only
        // the three new lookups belong to this run.
        QCOMPARE(progress.plannedLookups(), 5);
        QCOMPARE(progress.finishedLookups(), 5);
        QCOMPARE(progress.acceptedFrames(), 2);
        QCOMPARE(progress.failedLookups(), 2);
        QCOMPARE(progress.lookupsThisRun(), 3);
        // Counted up to the last outcome at 6000 ms, not to the finish at 7000.
        QCOMPARE(progress.lookupMilliseconds(), qint64(6000));
        QVERIFY(progress.isFinished());
        QVERIFY(!progress.wasCanceled());
        // After the end the whole run is the measure: 3 in 6 s.
        QCOMPARE(progress.framesPerMinute(), 30.0);
        // A new session starts from nothing.
        run(progress, "begin A 0 @0");
        // The same object is used again on purpose: begin() has to clear the finished flag, the
        // plan and the counts of the run before.
        QVERIFY(!progress.isFinished());
        QVERIFY(!progress.planKnown());
        QCOMPARE(progress.plannedLookups(), -1);
        QCOMPARE(progress.lookupsThisRun(), 0);
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // The text shows at most the two largest units and drops the rest without rounding: 86399
        // s stays at 23 h 59 min, and 200000 s, which is 2 d 7 h 33 min 20 s, reads 2 d 7 h.
        // Minutes and seconds in second place have two digits, hours after days do not.
        QTest::newRow("none") << qint64(0) << "0 s";
        QTest::newRow("below zero") << qint64(-5) << "0 s";
        QTest::newRow("59 s") << qint64(59) << "59 s";
        QTest::newRow("a minute") << qint64(60) << "1 min 00 s";
        QTest::newRow("just below an hour") << qint64(3599) << "59 min 59 s";
        QTest::newRow("an hour") << qint64(3600) << "1 h 00 min";
        QTest::newRow("just below a day") << qint64(86399) << "23 h 59 min";
        QTest::newRow("a day") << qint64(86400) << "1 d 0 h";
        QTest::newRow("days") << qint64(200000) << "2 d 7 h";
    }

    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(SessionProgress::durationText(seconds), text);
    }
};

// Runs without an application object, which is enough here because the tests call SessionProgress
// directly and wait for no event loop.
QTEST_APPLESS_MAIN(TestSessionProgress)
#include "tst_sessionprogress.moc"
