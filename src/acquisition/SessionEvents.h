#pragma once

#include "app/LogLine.h"

#include <QString>

struct AcquisitionSettings;

// The solar events of a session that marks them: made ready when it begins, saved as events.json
// in its folder, and read back from there when it is resumed, so that no part asks the service again.

// Builds the marking of settings->eventRecord with the rotation law of the settings file.
void prepareEventMarking(AcquisitionSettings *settings);
// Writes events.json into the session folder; the line to log (information, or a warning when it failed).
LogLine saveSessionEvents(const QString &directory, const AcquisitionSettings &settings);
// Reads events.json of a session into settings and prepares the marking; without a readable file the
// frames are not marked and *warning says why.
bool loadSessionEvents(const QString &directory, AcquisitionSettings *settings, QString *warning);
