#pragma once

#include "roi/SessionFrame.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// One datasource of a loaded session with the originals still on disk.
struct SessionSource {
    int sourceId = -1;
    QString nickname;
    QString archiveName; // plain folder name directly inside the session folder
    QString folder; // absolute path of that folder; need not exist
    QVector<SessionFrame> frames; // manifest order, or name order when listed from the folder
    QJsonObject scaleMetadata; // empty after loading; filled by the scale lookup
};
