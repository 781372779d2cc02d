#pragma once

#include <QString>
#include <QStringList>

// Searches of the output root behind the window's play and ROI actions; no widgets, so tests call them directly.
namespace VideoFinder {

// The absolute path of the newest readable file matching the filters anywhere under root, or an empty text.
// A later entry wins only when it is strictly newer, so equal times keep the one met first.
QString newestFile(const QString &root, const QStringList &nameFilters);

// The newest video Zel may have written (MP4, WebM or GIF, either case of the extension) under root,
// or an empty text.
QString latestVideo(const QString &root);

// The folder holding the newest session.json under root, or an empty text.
QString latestSessionDirectory(const QString &root);

// The file dialog's filter: all of Zel's video formats first, then each alone, then every file.
QString videoFileDialogFilter();

// Where the video picker opens: the output root, better the newest video's folder, best the folder the user
// picked from last time while it still exists.
QString videoStartFolder(const QString &outputRoot, const QString &latestVideoPath, const QString &rememberedFolder);

} // namespace VideoFinder
