#pragma once

#include "roi/LoadedSession.h"

#include <QString>

namespace Roi {

// Reads session.json, manifest.csv and the datasource folders of a session.
// Reads only; on failure *session is untouched and *errorText says why.
bool readSessionFolder(const QString &directory, LoadedSession *session, QString *errorText = nullptr);

// A datasource folder must lie directly inside the session folder.
bool isPlainFolderName(const QString &name);

// True when cleanPath names something strictly inside folder (both cleaned, absolute).
bool isInsideFolder(const QString &cleanPath, const QString &folder);

} // namespace Roi
