#pragma once

#include <QDateTime>
#include <QString>

// One image lookup of a session; requestIndex is its place in the sorted queue
// and the manifest's RequestIndex.
struct FrameRequest {
    int sourceId = -1;
    QString nickname;
    QString path;
    QDateTime requestedUtc;
    int requestIndex = -1;
};
