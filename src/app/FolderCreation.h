#pragma once

#include <QString>

// Folder creation that says why it failed, so a refusal can name the cause and not only the path.

// Creates path and its missing parents. On failure cause holds why, in words: "permission denied",
// "read-only file system", "a file is in the way (PATH)", "no space left on device", ...
bool createFolderPath(const QString &path, QString *cause = nullptr);

// Creates the one folder path (its parent must exist); false when it exists already or cannot be made,
// with cause empty for an existing entry.
bool createOneFolder(const QString &path, QString *cause = nullptr);

// The words for a failed creation of path, found by trying again where it failed; "unknown cause" when
// the system gives none.
QString folderCreationCause(const QString &path);
