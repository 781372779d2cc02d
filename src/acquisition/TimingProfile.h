#pragma once

#include <QString>

struct SelectedSource;

// "SUVI", "AIA" or "DEFAULT" from the nickname and catalog path, case ignored.
// The profile also picks the AIA sources that skip the cadence probe.
QString timingProfileFor(const SelectedSource &source);

// Time tolerance of a datasource in seconds. With profiles on, AIA and SUVI take
// the tolerance given for their profile; everything else takes defaultTolerance.
int toleranceFor(const SelectedSource &source, bool useSourceTimingProfiles, int defaultTolerance, int aiaTolerance,
    int suviTolerance);
