#pragma once

#include <QImage>
#include <QString>

class QJsonObject;

// Checks a rendering on disk from its header alone, before anything decodes it: it must be a PNG,
// no wider than requested and no larger than the native image (the service never upscales), so a
// hostile answer cannot make the decoder allocate gigabytes. Returns why it must be rejected,
// empty when it may be decoded (an unreadable header is left to the decoder and its retries).
// requestedWidth 0: unknown (a stored frame); the native size and a hard limit still bound it.
QString renderedImageProblem(const QString &file, int requestedWidth, const QJsonObject &metadata);

// Decodes a rendering only when renderedImageProblem finds nothing; a null image otherwise, with
// the problem in *problem (left untouched when only the decoding failed).
QImage loadRendering(const QString &file, int requestedWidth, const QJsonObject &metadata, QString *problem = nullptr);

// A frame kept on disk, before it enters a video again: the header checks above, then a full
// decode. Empty when it is a sound PNG; otherwise why it is not (random bytes, JPEG, cut).
QString storedFrameProblem(const QString &file, int requestedWidth, const QJsonObject &metadata);
