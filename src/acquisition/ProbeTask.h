#pragma once

#include <QDateTime>
#include <QString>

// One frame-time probe of a datasource over a short window at the start of the interval.
struct ProbeTask {
    int sourceId = -1;
    QString nickname;
    QString path;
    QDateTime windowStartUtc;
    QDateTime windowEndUtc;
};
