#pragma once

#include <QString>
#include <QtGlobal>

struct AcquisitionSettings;

// What a plan of image lookups will cost before it runs: the number of lookups,
// the disk it may fill and the time it may take. Pure arithmetic, no I/O.
class PlanEstimate {
public:
    // Plans above this many lookups are run only after the user confirmed them.
    static constexpr qint64 confirmationThreshold = 50000;
    // The largest plan a session builds; beyond it start() refuses.
    static constexpr qint64 maximumLookups = 2000000;
    // One lookup plus, for an accepted frame, its download: two service round trips
    // and a server-side rendering, about 1.5 s each on the public service.
    static constexpr double defaultSecondsPerLookup = 3.0;

    PlanEstimate(
        qint64 lookups, int imageWidth, double secondsPerLookup = defaultSecondsPerLookup, bool jp2Originals = false);

    // The most lookups the settings can plan: every datasource at the requested cadence
    // (a probed archive sparser than that needs fewer). -1 for an invalid interval or cadence.
    static qint64 lookupsFor(const AcquisitionSettings &settings);
    static PlanEstimate forSettings(
        const AcquisitionSettings &settings, double secondsPerLookup = defaultSecondsPerLookup);

    // Disk use of one stored frame of that width: the original PNG and its timestamped copy,
    // each about one byte per pixel of a square full-disk rendering, and with jp2Originals its
    // JPEG 2000 original (jp2BytesPerFrame, whatever the width).
    static qint64 bytesPerFrame(int imageWidth, bool jp2Originals = false);

    qint64 lookups() const { return m_lookups; }
    qint64 bytes() const;
    qint64 seconds() const;
    bool needsConfirmation() const { return m_lookups > confirmationThreshold; }
    bool exceedsMaximum() const { return m_lookups > maximumLookups; }

    // "120000 image lookup(s), up to about 252 GB of frames, about 3 d 11 h of acquisition"
    QString summaryText() const;
    // The question put before a plan above the threshold, with the figures.
    QString confirmationText() const;
    // Why start() refuses a plan above the maximum.
    QString tooLargeText() const;

    static QString bytesText(qint64 bytes); // "512 MB", "1.5 GB"
    static QString durationText(qint64 seconds); // "45 s", "12 min", "3 h 20 min", "4 d 4 h"

private:
    qint64 m_lookups = 0;
    int m_imageWidth = 0;
    bool m_jp2Originals = false;
    double m_secondsPerLookup = defaultSecondsPerLookup;
};
