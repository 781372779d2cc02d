#pragma once

#include "annotation/DifferenceSequence.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

// One datasource of a running session: its folders and what its requests have given so far.
struct SessionSourceState {
    QString folder; // absolute
    QString archiveName;
    QString videoFramesFolder; // absolute
    QString nickname;
    int accepted = 0;
    int timestamped = 0;
    int duplicates = 0;
    int rejectedTime = 0;
    QSet<qlonglong> acceptedIds;
    // The accepted originals in order, with their metadata and times, for the difference video.
    QVector<DifferenceFrameSource> originals;
    QVector<QDateTime> originalTimes;
    QVector<qlonglong> originalIds; // the image of each original, to find its full metadata again
    // Seconds between the two originals of each difference frame made, in order (-1: a time unknown).
    QVector<qint64> differenceLags;
};

// The datasources of a session by sourceId.
using SessionSourceTable = QHash<int, SessionSourceState>;
