#pragma once

#include "AcquisitionSettings.h"

#include <QString>
#include <QStringList>

// What one run of zel-cli was asked to do, as read from its arguments.
struct CliOptions {
    enum Command {
        NoCommand = 0,
        Sources = 1,
        Acquire = 2,
    };

    Command command = NoCommand;
    bool refresh = false; // sources: fetch the catalog even when the cache is usable
    // acquire: the record with everything but the sources filled in; the
    // source tokens (sourceIds or nicknames) are resolved against the catalog.
    AcquisitionSettings settings;
    QStringList sourceTokens;
};
