#pragma once

#include "acquisition/ResumeRecord.h"
#include "acquisition/SessionRecords.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class SessionLock;

// What resuming a session folder would do, worked out from its records before anything
// in it is changed.
struct ResumeAnalysis {
    enum Status {
        Ready = 0, // there is work left: lookups without a final row, or the videos
        NothingToDo = 1, // the session completed
        Refused = 2, // not a resumable session, or its records contradict each other
    };

    Status status = Refused;
    QString message; // why NothingToDo or Refused
    QString directory; // absolute
    ResumeRecord record;
    QVector<ManifestRow> keptRows; // the rows that stay, in file order
    int droppedRows = 0; // rows of lookups that are redone
    bool rewriteManifest = false; // rows dropped, or the last line was cut short
    QStringList staleFiles; // absolute: frames without an OK row, videos to encode again
    // Absolute from and to, applied in order after the stale files are removed: the kept frames
    // that follow a damaged one take the freed numbers.
    QVector<QPair<QString, QString>> movedFrames;
    int damagedFrames = 0; // kept OK frames that are no sound PNG: redone
    int missingOriginals = 0; // kept OK frames whose JPEG 2000 original is missing or bad: redone
    QStringList notes; // warning lines for the log, one per damaged frame
    qint64 remainingLookups = 0; // planned lookups without a kept row (all of them when no plan is known)
    // Held from before the records were read when analysed for writing; the resume keeps it.
    std::shared_ptr<SessionLock> lock;
};

// Reads resume.json, manifest.csv and the datasource folders; writes nothing. With retryFailed
// the lookups that ended LOOKUP_ERROR, DOWNLOAD_ERROR or CORRUPT_IMAGE are redone; the request a
// stop cut short is redone in any case. With checkFrames every kept frame is decoded, and one
// that is no sound PNG is redone as well (only a quick look at a session may skip that). A completed
// session is Ready only with retryFailed and failed rows to redo; its videos are then made again.
ResumeAnalysis analyzeResume(const QString &directory, bool retryFailed, bool checkFrames = true);

// The same for a resume about to begin: the session's writer lock is taken first and travels with
// the analysis, so that nothing changes the folder between the reading and the resume. Another
// writer at work (an acquisition, a resume, a ROI rendering) makes it Refused at once.
ResumeAnalysis analyzeResumeForWriting(const QString &directory, bool retryFailed);

// The manifest text of the kept rows, header first, each line ending in "\n".
QByteArray manifestText(const QVector<ManifestRow> &rows);

struct FrameRequest;

// Why a plan rebuilt from resume.json does not fit the session's records (its size differs from
// the recorded one, or a kept row is not the request of its index); empty when it fits.
QString resumePlanMismatch(
    const QVector<FrameRequest> &queue, int plannedLookups, const QVector<ManifestRow> &keptRows);
