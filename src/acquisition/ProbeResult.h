#pragma once

#include "acquisition/ResumeRecord.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

struct AcquisitionSettings;

// What the cadence preflight found out about the datasources of a session: the input of the
// request plan, and what resume.json keeps to build the same plan again.
struct ProbeResult {
    QSet<int> fastPath; // dense AIA datasources: no probe, the requested cadence
    QSet<int> probeFailed; // the probe window gave no usable answer: the requested cadence
    QHash<int, QSet<qint64>> observedFrames; // frame instants seen, seconds since the epoch
    // Windows after the probe window whose frame times could not be read, per source.
    QHash<int, QVector<QPair<QDateTime, QDateTime>>> unknownWindows;

    // "direct-dense-source", "fallback" or "quick-probe".
    QString preflightMode(int sourceId) const;
};

// The plan members of resume.json, one per datasource in settings order.
QVector<PlanSourceRecord> planSourceRecords(const AcquisitionSettings &settings, const ProbeResult &result);
// The preflight's findings as a resume.json plan recorded them; fastPath comes from the profiles.
ProbeResult probeResultFromPlan(const QVector<PlanSourceRecord> &plan, const QSet<int> &fastPath);
