/*
 * Turns a session's events into counts per datasource, a pace and an estimate of the time left.
 * begin resets the object and makes the rows, and planReady maps each request index to its row.
 * From then on a request enters inFlight when its lookup or download starts and leaves it for the
 * row's counters when its outcome arrives. The video events follow, and after finish the lookup
 * and video events move nothing but the latest time. The const readers work out states, pace and
 * time left from these stored figures at each call.
 */
#include "acquisition/SessionProgress.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Skipped lookups do not matter here: 0 accepted, 5 skipped and 1 failed is a failure, while 1
// accepted and 99 failed is none unless a video failed too.
bool hasFailed(const SessionProgress::Row &row)
{
    return row.videosFailed > 0 || (row.accepted == 0 && row.failed > 0);
}

} // namespace

void SessionProgress::touch(qint64 nowMs)
{
    // The latest time cannot move back, so an event that carries an older time does not shorten
    // the span the pace is measured over.
    latestMs = std::max(latestMs, nowMs);
}

void SessionProgress::begin(
    const QList<SelectedSource> &selected, const QSet<int> &probed, int expectedVideos, qint64 nowMs)
{
    *this = SessionProgress();
    touch(nowMs);
    expectedVideoCount = std::max(expectedVideos, 0);
    for (const SelectedSource &source : selected) {
        // A datasource selected twice gets one row, under the nickname it came with first.
        if (rowIndex(source.sourceId) >= 0)
            continue;
        SourceRow entry;
        entry.row.sourceId = source.sourceId;
        entry.row.nickname = source.nickname;
        entry.probing = probed.contains(source.sourceId);
        sources.append(entry);
    }
}

int SessionProgress::rowIndex(int sourceId) const
{
    for (int i = 0; i < sources.size(); ++i) {
        if (sources.at(i).row.sourceId == sourceId)
            return i;
    }
    return -1;
}

int SessionProgress::rowOfRequest(int requestIndex) const
{
    // Before the plan, or for an index outside it, the answer is -1, which the callers take as a
    // request to ignore.
    if (!plan || requestIndex < 0 || requestIndex >= plan->rowOf.size())
        return -1;
    return plan->rowOf.at(requestIndex);
}

void SessionProgress::planReady(const QVector<int> &sourceOfRequest, const QVector<ManifestStatus> &kept, qint64 nowMs)
{
    touch(nowMs);
    // Filled in privately and then published as const. Copies taken earlier go on pointing to the
    // plan they had, so it must not be changed in place.
    auto made = std::make_shared<Plan>();
    made->rowOf.resize(sourceOfRequest.size());
    made->ordinal.resize(sourceOfRequest.size());
    // The counters start again from zero, so a second plan does not add to the first. planned goes
    // from -1 to 0, which tells a datasource without lookups from one whose plan is unknown.
    for (SourceRow &source : sources) {
        source.probing = false;
        source.row.planned = 0;
        source.row.finished = source.row.accepted = source.row.skipped = source.row.failed = 0;
    }
    for (int i = 0; i < sourceOfRequest.size(); ++i) {
        int index = rowIndex(sourceOfRequest.at(i));
        if (index < 0) {
            // A datasource the selection did not name still gets its row rather than vanish from the figures.
            SourceRow entry;
            entry.row.sourceId = sourceOfRequest.at(i);
            entry.row.nickname = QString::number(sourceOfRequest.at(i));
            entry.row.planned = 0;
            sources.append(entry);
            index = sources.size() - 1;
        }
        Row &row = sources[index].row;
        made->rowOf[i] = index;
        // Counts within the datasource: requests for sources 10, 13, 10 get the ordinals 1, 1, 2.
        made->ordinal[i] = ++row.planned;
        // kept may be empty or shorter than the plan; a missing entry reads as None, a lookup
        // still to do.
        const ManifestStatus status = kept.value(i, ManifestStatus::None);
        if (status == ManifestStatus::None)
            continue;
        // Kept outcomes go into the row's figures but not into runOutcomes, so a resumed session
        // measures its pace on its own lookups.
        ++row.finished;
        if (status == ManifestStatus::Ok)
            ++row.accepted;
        else if (isFailedStatus(status))
            ++row.failed;
        else
            ++row.skipped;
    }
    plan = made;
    lookupsStartMs = nowMs;
}

void SessionProgress::describeRequest(const QString &verb, int requestIndex)
{
    const int index = rowOfRequest(requestIndex);
    if (index < 0)
        return;
    const Row &row = sources.at(index).row;
    requestText = QStringLiteral("%1 %2 (%3 / %4)")
                      .arg(verb, row.nickname)
                      .arg(plan->ordinal.at(requestIndex))
                      .arg(row.planned);
}

void SessionProgress::lookupStarted(int requestIndex, qint64 nowMs)
{
    touch(nowMs);
    if (ended || rowOfRequest(requestIndex) < 0)
        return;
    inFlight.insert(requestIndex, Flight::LookingUp);
    describeRequest(QStringLiteral("Looking up"), requestIndex);
}

void SessionProgress::downloadStarted(int requestIndex, qint64 nowMs)
{
    touch(nowMs);
    if (ended || rowOfRequest(requestIndex) < 0)
        return;
    // Replaces the LookingUp entry of the same request, since the hash holds one state per index;
    // rows() counts these entries to tell downloading from looking up.
    inFlight.insert(requestIndex, Flight::Downloading);
    describeRequest(QStringLiteral("Downloading"), requestIndex);
}

void SessionProgress::outcome(int requestIndex, ManifestStatus status, qint64 nowMs)
{
    touch(nowMs);
    // The removal from inFlight comes last in the test below, so a None status leaves the request
    // in flight. A second outcome for the same request finds nothing to remove and is not counted
    // twice.
    const int index = rowOfRequest(requestIndex);
    // Only a request this run began counts: the rows a resume kept are in the plan's figures already.
    if (ended || index < 0 || status == ManifestStatus::None || !inFlight.remove(requestIndex))
        return;
    Row &row = sources[index].row;
    ++row.finished;
    if (status == ManifestStatus::Ok)
        ++row.accepted;
    else if (isFailedStatus(status))
        ++row.failed;
    else
        ++row.skipped;
    ++runOutcomes;
    lastOutcomeMs = nowMs;
    // One time more than paceWindow is kept: the oldest of 51 marks the start of the span in which
    // the latest 50 finished.
    recentOutcomes.append(nowMs);
    if (recentOutcomes.size() > paceWindow + 1)
        recentOutcomes.removeFirst();
}

void SessionProgress::videosPlanned(const QVector<int> &sourceIdPerVideo, qint64 nowMs)
{
    touch(nowMs);
    if (ended)
        return;
    videosKnown = true;
    videoTotal = sourceIdPerVideo.size();
    requestText.clear();
    // An outcome that arrives after this finds its request gone and is left out of the counts.
    inFlight.clear();
    for (SourceRow &source : sources)
        source.row.videos = int(sourceIdPerVideo.count(source.row.sourceId));
}

void SessionProgress::videoStarted(int sourceId, qint64 nowMs)
{
    touch(nowMs);
    const int index = rowIndex(sourceId);
    if (ended || index < 0)
        return;
    sources[index].encoding = true;
    // One start time serves all datasources, so the timing relies on videos being made one after
    // another.
    videoStartMs = nowMs;
}

void SessionProgress::videoEnded(int sourceId, bool ok, qint64 nowMs)
{
    touch(nowMs);
    const int index = rowIndex(sourceId);
    if (ended || index < 0)
        return;
    SourceRow &source = sources[index];
    source.encoding = false;
    ++videosEnded;
    if (ok) {
        ++source.row.videosMade;
        // A failed video, or one that ended without a start, counts as ended but stays out of the
        // mean time per video.
        if (videoStartMs >= 0) {
            videoMsTotal += nowMs - videoStartMs;
            ++videosTimed;
        }
    } else {
        ++source.row.videosFailed;
    }
    videoStartMs = -1;
}

void SessionProgress::finish(bool wasStopped, qint64 nowMs)
{
    touch(nowMs);
    // The first call decides whether the session counts as canceled; a later one changes nothing
    // but the latest time.
    if (ended)
        return;
    ended = true;
    canceled = wasStopped;
    inFlight.clear();
    requestText.clear();
    for (SourceRow &source : sources) {
        source.probing = false;
        source.encoding = false;
    }
}

bool SessionProgress::videoPending(const SourceRow &source) const
{
    const Row &row = source.row;
    // Before the video phase has named its videos, a datasource with an accepted frame is assumed
    // to get one if videos are expected at all.
    if (videosKnown)
        return row.videosMade + row.videosFailed < row.videos;
    return expectedVideoCount > 0 && row.accepted > 0;
}

SessionProgress::State SessionProgress::stateOf(const SourceRow &source, int downloading) const
{
    const Row &row = source.row;
    const bool lookupsLeft = plan && row.finished < row.planned;
    if (ended) {
        // A datasource that was through before the cancel keeps Done or Failed; Stopped is for
        // those with work left.
        if (canceled && (!plan || lookupsLeft || videoPending(source)))
            return State::Stopped;
        return hasFailed(row) ? State::Failed : State::Done;
    }
    // The order of these tests sets the precedence: encoding comes before the plan and the
    // lookups, and a failure shows once no lookups are left.
    if (source.encoding)
        return State::Encoding;
    if (!plan)
        return source.probing ? State::Probing : State::Waiting;
    // The queue runs in time order, so every datasource with lookups left is being looked up.
    if (lookupsLeft)
        return downloading > 0 ? State::Downloading : State::LookingUp;
    if (hasFailed(row))
        return State::Failed;
    return videoPending(source) ? State::Waiting : State::Done;
}

QVector<SessionProgress::Row> SessionProgress::rows() const
{
    QVector<int> downloading(sources.size(), 0);
    for (auto it = inFlight.cbegin(); it != inFlight.cend(); ++it) {
        const int index = rowOfRequest(it.key());
        if (index >= 0 && it.value() == Flight::Downloading)
            ++downloading[index];
    }
    QVector<Row> result;
    result.reserve(sources.size());
    for (int i = 0; i < sources.size(); ++i) {
        Row row = sources.at(i).row;
        row.state = stateOf(sources.at(i), downloading.at(i));
        result.append(row);
    }
    return result;
}

int SessionProgress::plannedLookups() const
{
    return plan ? int(plan->rowOf.size()) : -1;
}

int SessionProgress::finishedLookups() const
{
    int total = 0;
    for (const SourceRow &source : sources)
        total += source.row.finished;
    return total;
}

int SessionProgress::acceptedFrames() const
{
    int total = 0;
    for (const SourceRow &source : sources)
        total += source.row.accepted;
    return total;
}

int SessionProgress::failedLookups() const
{
    int total = 0;
    for (const SourceRow &source : sources)
        total += source.row.failed;
    return total;
}

qint64 SessionProgress::lookupMilliseconds() const
{
    // Both times start at -1, so without an outcome in this run the result is 0.
    if (lookupsStartMs < 0 || lastOutcomeMs < lookupsStartMs)
        return 0;
    return lastOutcomeMs - lookupsStartMs;
}

double SessionProgress::framesPerMinute() const
{
    if (lookupsStartMs < 0 || runOutcomes < 2)
        return -1.0;
    // Once the session is over the whole run is the measure; while it runs the latest outcomes are.
    const int counted = ended ? runOutcomes : std::min(runOutcomes, paceWindow);
    // With 120 outcomes while running, the oldest time kept is that of outcome 70, so 50 are
    // counted from there to now: over 150 s that is 20 a minute. Up to 50 outcomes are measured
    // from the moment the plan was ready.
    const qint64 from = !ended && runOutcomes > paceWindow ? recentOutcomes.constFirst() : lookupsStartMs;
    const qint64 to = ended ? lastOutcomeMs : latestMs;
    if (to <= from)
        return -1.0;
    return counted * 60000.0 / double(to - from);
}

int SessionProgress::untimedVideosLeft() const
{
    if (ended || videosTimed > 0)
        return 0;
    return videosKnown ? std::max(videoTotal - videosEnded, 0) : expectedVideoCount;
}

qint64 SessionProgress::secondsLeft() const
{
    if (ended || !plan)
        return -1;
    double ms = 0.0;
    const int lookupsLeft = plannedLookups() - finishedLookups();
    if (lookupsLeft > 0) {
        // With lookups left and no pace yet there is no estimate at all, even if videos have been
        // timed.
        const double rate = framesPerMinute();
        if (rate <= 0.0)
            return -1;
        ms += lookupsLeft * 60000.0 / rate;
    }
    if (videosTimed > 0) {
        const double mean = double(videoMsTotal) / videosTimed;
        // The video being made is still among those left, so its elapsed time comes off below, by
        // one mean at most. With a mean of 40 s, 3 left and 15 s spent, the videos add 105 s.
        const int videosLeft = std::max((videosKnown ? videoTotal : expectedVideoCount) - videosEnded, 0);
        ms += videosLeft * mean;
        // The video being made has been at it for a while already.
        if (videoStartMs >= 0)
            ms -= std::min(mean, double(latestMs - videoStartMs));
    } else if (lookupsLeft == 0 && untimedVideosLeft() > 0) {
        return -1; // only videos are left, and none has shown its pace
    }
    // Rounded up, so a remainder of 0.2 s still shows as 1 s.
    return qint64(std::ceil(std::max(ms, 0.0) / 1000.0));
}

QString SessionProgress::paceText() const
{
    if (ended || !plan)
        return QString();
    QStringList parts;
    const bool lookupsLeft = finishedLookups() < plannedLookups();
    if (lookupsLeft) {
        const double rate = framesPerMinute();
        parts << (rate > 0.0 ? QStringLiteral("%1 frames/min").arg(rate, 0, 'f', 1) : QStringLiteral("-- frames/min"));
    }
    const qint64 left = secondsLeft();
    // These videos are missing from left, so they are named beside it, or alone when no time can
    // be given.
    const int untimed = untimedVideosLeft();
    if (left >= 0) {
        QString text = QStringLiteral("about %1 left").arg(durationText(left));
        if (untimed > 0)
            text += untimed == 1 ? QStringLiteral(" + 1 video") : QStringLiteral(" + %1 videos").arg(untimed);
        parts << text;
    } else if (!lookupsLeft && untimed > 0) {
        parts << (untimed == 1 ? QStringLiteral("1 video to make") : QStringLiteral("%1 videos to make").arg(untimed));
    }
    return parts.join(QStringLiteral(", "));
}

QString SessionProgress::stateName(State state)
{
    switch (state) {
    case State::Waiting:
        return QStringLiteral("waiting");
    case State::Probing:
        return QStringLiteral("probing");
    case State::LookingUp:
        return QStringLiteral("looking up");
    case State::Downloading:
        return QStringLiteral("downloading");
    case State::Encoding:
        return QStringLiteral("encoding");
    case State::Done:
        return QStringLiteral("done");
    case State::Failed:
        return QStringLiteral("failed");
    case State::Stopped:
        return QStringLiteral("stopped");
    }
    return QString();
}

QString SessionProgress::durationText(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    // Smaller units are dropped, not rounded: 200 gives "3 min 20 s", 3725 gives "1 h 02 min" and
    // 90000 gives "1 d 1 h".
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 86400)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 d %2 h").arg(s / 86400).arg((s % 86400) / 3600);
}
