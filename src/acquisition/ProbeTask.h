#pragma once

#include <QDateTime>
#include <QString>

// One frame-time index request of a datasource: the probe window at the start of the
// interval, or one of the windows that cover the rest of it.
struct ProbeTask {
    int sourceId = -1;
    QString nickname;
    QString path;
    QDateTime windowStartUtc;
    QDateTime windowEndUtc;
    bool firstWindow = true; // the probe window; its answer sizes the windows after it
};
