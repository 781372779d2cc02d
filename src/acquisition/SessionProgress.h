#pragma once

#include "acquisition/ManifestStatus.h"
#include "acquisition/SelectedSource.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVector>

#include <memory>

// What a session has done and how fast, per datasource and in all, kept from the engine's events: the rows
// of the window's progress table, the pace and time left that the window and zel-cli show, and the state
// text of the request last begun. Times are milliseconds on one clock the caller keeps; nothing here reads
// a clock, so a copy taken at any event says the same on every front.
class SessionProgress {
public:
    enum class State {
        Waiting, // nothing to do yet (before its lookups, or for its video)
        Probing, // the cadence probe measures its archive
        LookingUp,
        Downloading, // at least one of its frames is being downloaded
        Encoding,
        Done,
        Failed, // no frame accepted because every finished lookup failed, or a video failed
        Stopped, // the session ended as canceled before it was through
    };

    struct Row {
        int sourceId = -1;
        QString nickname;
        State state = State::Waiting;
        int planned = -1; // lookups; -1 until the plan is known
        int finished = 0; // lookups with a final row, those a resume kept included
        int accepted = 0;
        int skipped = 0; // rejected for their time, or duplicates
        int failed = 0; // lookup or download errors, corrupt images
        int videos = -1; // videos to make; -1 until the video phase
        int videosMade = 0;
        int videosFailed = 0;
    };

    // The pace is measured over this many of the latest outcomes of the run.
    static constexpr int paceWindow = 50;

    // expectedVideos: what the video phase will make at most (0 without videos), counted in the time
    // left once one video has been timed.
    void begin(const QList<SelectedSource> &sources, const QSet<int> &probed, int expectedVideos, qint64 nowMs);
    // sourceOfRequest: the sourceId of every planned lookup in request order; kept: the outcome a resumed
    // session keeps per request (None for those still to do), empty for a new session.
    void planReady(const QVector<int> &sourceOfRequest, const QVector<ManifestStatus> &kept, qint64 nowMs);
    void lookupStarted(int requestIndex, qint64 nowMs);
    void downloadStarted(int requestIndex, qint64 nowMs);
    // The written outcome of a request begun by this run; any other is left out.
    void outcome(int requestIndex, ManifestStatus status, qint64 nowMs);
    // One entry per video the video phase makes, in order: the sourceId it belongs to.
    void videosPlanned(const QVector<int> &sourceIdPerVideo, qint64 nowMs);
    void videoStarted(int sourceId, qint64 nowMs);
    void videoEnded(int sourceId, bool ok, qint64 nowMs);
    void finish(bool canceled, qint64 nowMs);
    // The clock moves on without an event: the pace falls while nothing finishes.
    void advance(qint64 nowMs) { touch(nowMs); }

    QVector<Row> rows() const;
    bool isFinished() const { return ended; }
    bool wasCanceled() const { return canceled; }
    bool planKnown() const { return plan != nullptr; }
    int plannedLookups() const;
    int finishedLookups() const;
    int acceptedFrames() const;
    int failedLookups() const;
    // Lookups finished by this run (a resume's kept rows left out), and the time they took.
    int lookupsThisRun() const { return runOutcomes; }
    qint64 lookupMilliseconds() const;

    // Finished lookups a minute over the latest paceWindow outcomes up to now; -1 until two are in.
    double framesPerMinute() const;
    // Seconds to the end: the lookups left at the measured pace, and the videos left at the pace of
    // those made so far; -1 while the pace is unknown.
    qint64 secondsLeft() const;
    // Videos still to make that secondsLeft leaves out because none has been timed yet.
    int untimedVideosLeft() const;

    // "Looking up AIA 171 (12 / 180)" or "Downloading AIA 171 (12 / 180)" for the request begun last;
    // empty outside the lookups.
    QString stateText() const { return requestText; }
    // "12.4 frames/min, about 3 min 20 s left + 2 videos"; empty before the plan and after the end.
    QString paceText() const;

    static QString stateName(State state);
    static QString durationText(qint64 seconds);

private:
    struct SourceRow {
        Row row;
        bool probing = false;
        bool encoding = false;
    };
    enum class Flight { LookingUp, Downloading };
    struct Plan {
        QVector<int> rowOf; // per request: its row
        QVector<int> ordinal; // per request: its place among the lookups of its datasource, from 1
    };

    void touch(qint64 nowMs);
    int rowIndex(int sourceId) const;
    int rowOfRequest(int requestIndex) const;
    void describeRequest(const QString &verb, int requestIndex);
    State stateOf(const SourceRow &source, int downloading) const;
    bool videoPending(const SourceRow &source) const;

    QVector<SourceRow> sources;
    std::shared_ptr<const Plan> plan; // shared by every copy: it never changes once made
    QHash<int, Flight> inFlight; // request index -> what it waits for
    int expectedVideoCount = 0;
    bool videosKnown = false;
    int videoTotal = 0; // videos the video phase makes
    int videosEnded = 0;
    qint64 videoStartMs = -1; // of the video being made
    qint64 videoMsTotal = 0; // of the videos made in this run
    int videosTimed = 0;
    QVector<qint64> recentOutcomes; // the times of the latest paceWindow + 1 outcomes, oldest first
    int runOutcomes = 0;
    qint64 lookupsStartMs = -1;
    qint64 lastOutcomeMs = -1;
    qint64 latestMs = 0;
    bool ended = false;
    bool canceled = false;
    QString requestText;
};
Q_DECLARE_METATYPE(SessionProgress)
