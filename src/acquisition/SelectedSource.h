#pragma once

#include <QString>

// One selected datasource as the window hands it to the engine.
struct SelectedSource {
    int sourceId = -1;
    QString nickname;
    QString path; // catalog path, e.g. "SDO/AIA/171"
};
