#pragma once

class QImage;
class QIODevice;

// Writes an RGB32 or ARGB32 image as an 8-bit PNG at zlib level 1 without row filters, straight
// through libpng: the timestamped copies only feed the encoder, and this is about twice as fast as
// Qt's writer at the same level (which tries every filter on every row). RGB32 is stored as RGB.
// False when the image has another format or the device refuses the bytes; then nothing is promised
// about what reached the device (write through a QSaveFile).
bool writeFastPng(const QImage &image, QIODevice *device);
