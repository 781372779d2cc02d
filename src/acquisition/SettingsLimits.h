#pragma once

#include <QString>

struct AcquisitionSettings;

// Why the engine refuses the numbers of a session, empty when each lies within the shared value limits
// (the window's spin boxes and zel-cli's checks read the same ones): a caller that fills the settings
// itself gets the same bounds as the front ends.
QString settingsLimitProblem(const AcquisitionSettings &settings);
