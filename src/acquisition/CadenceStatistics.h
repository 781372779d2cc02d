#pragma once

#include <QDateTime>
#include <QSet>
#include <QVector>
#include <QtGlobal>

// What the frame-time probe says about a datasource's archive.
struct CadenceStatistics {
    int uniqueFrames = 0;
    int medianSeconds = 0; // gap at index n/2 of the sorted gaps; 0 when there is no gap
    int minSeconds = 0;
    int maxSeconds = 0;
    QVector<qint64> framesUtc; // the distinct instants, ascending (seconds since the epoch)
};

// Statistics of the distinct probe instants; only gaps of 1 s up to 2^31 - 1 s count.
CadenceStatistics cadenceStatistics(const QSet<qint64> &frameSeconds);

// The step of a uniform schedule at the sparser of the median and the requested cadence.
int acquisitionStep(int medianSeconds, int cadenceSeconds);

// first, first + step, ... up to and including endUtc (all UTC). An empty list
// for a step below 1 or an invalid bound.
QVector<QDateTime> requestedInstants(const QDateTime &firstUtc, const QDateTime &endUtc, int stepSeconds);

// Lookups of one datasource at the requested cadence: whole cadences in the interval plus one.
qint64 nominalRequestCount(const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds);
