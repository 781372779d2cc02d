#pragma once

#include "roi/SessionSource.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// What reading a session folder yields; the dialog commits it only as a whole.
struct LoadedSession {
    QString directory; // absolute session folder
    QJsonObject record; // session.json
    QVector<SessionSource> sources; // usable entries of "sources", in record order
};
