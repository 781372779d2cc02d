#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

class QIODevice;

// The JPEG 2000 originals kept beside the PNG renderings: how they are named, checked and counted.

// The original's name beside a frame: "frame_000012.png" gives "frame_000012.jp2" (any folder before it kept).
QString jp2FileNameFor(const QString &pngFile);

// The XML box of a JP2 file: the signature box, then the file type box, then the top-level boxes
// up to one of type "xml ". False with the reason when the file is no JP2 or holds no XML box.
bool readJp2XmlBox(QIODevice *device, QByteArray *xml, QString *error);

// The observation time the FITS header in XML gives (<meta><fits><DATE-OBS>, or a date-only
// DATE-OBS/DATE_OBS completed by TIME-OBS/TIME_OBS), as UTC with milliseconds. Invalid with the
// reason when the XML does not parse or has no such date.
QDateTime jp2ObservationTime(const QByteArray &xml, QString *error);

// How far the header's date may lie from the frame time the lookup gave: the service dates its
// images in whole seconds.
constexpr qint64 jp2DateSlackMs = 2000;

// Why the file is no sound original of the frame observed at frameUtc, empty when it is one.
QString jp2OriginalProblem(const QString &file, const QDateTime &frameUtc);

// What one kept original takes on disk in an estimate: about a 4096-pixel full-disk image at the
// service's compression. Its size does not depend on the rendering width.
constexpr qint64 jp2BytesPerFrame = 4 * 1000 * 1000;
