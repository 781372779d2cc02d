#pragma once

#include <QtGlobal>

class QImage;
class QIODevice;

// Writes an RGB32 or ARGB32 image as an 8-bit PNG at zlib level 1 without row filters: the
// timestamped copies only feed the encoder. Up to about 2 MP, bands of rows are deflated at once on
// threads of their own and joined into one zlib stream (each band but the last ends on a byte
// boundary, as a sync flush leaves it); larger frames are deflated row by row into small chunks,
// since a band's output per frame worker would cost hundreds of MB there. RGB32 is stored as RGB.
// False when the image has another format or the device refuses the bytes; then nothing is promised
// about what reached the device (write through a QSaveFile).
bool writeFastPng(const QImage &image, QIODevice *device);

// How many bands of rows writeFastPng deflates at once for an image of this size: one per started
// FAST_PNG_BAND_ROWS rows, at most FAST_PNG_THREADS; 1 above FAST_PNG_BAND_PIXELS.
int fastPngBands(int width, int height);

constexpr int FAST_PNG_BAND_ROWS = 256;
constexpr int FAST_PNG_THREADS = 4;
constexpr qint64 FAST_PNG_BAND_PIXELS = 2200000;
