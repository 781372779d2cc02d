#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One original frame of a loaded session.
struct SessionFrame {
    QString file; // absolute, cleaned path of an existing PNG
    QDateTime actualUtc; // invalid when the session does not record it
    QJsonObject metadata; // scale members from the manifest row; empty for listed frames
};
