#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// JPEG 2000 originals as the service keeps them, built in code: the signature box, the file type
// box, the header box (image size, greyscale), the XML box with the FITS header, and a codestream
// of one tile whose single packet is empty, so that a decoder reads a flat grey image.
namespace FakeJp2 {

struct Header {
    QDateTime observedUtc; // DATE-OBS, written with milliseconds and without a zone letter, as AIA does
    QString telescope = QStringLiteral("SDO/AIA");
    QString instrument = QStringLiteral("AIA_3");
    int wavelength = 171;
    int side = 32; // pixels of the square image the codestream holds
    double arcsecondsPerPixel = 0.6 * 128; // CDELT1/2 at that size
    bool splitDate = false; // DATE_OBS holds the day, TIME_OBS the time (as LASCO and EIT write them)
};

// The header as getJP2Header answers it: <?xml ...?><meta><fits>...</fits><helioviewer>...</helioviewer></meta>.
QByteArray headerXml(const Header &header);
// A whole .jp2 file holding that header.
QByteArray file(const Header &header);
// The same boxes around any XML text (for headers that are no XML, or lack the date).
QByteArray fileWithXml(const QByteArray &xml, int side = 32);

} // namespace FakeJp2
