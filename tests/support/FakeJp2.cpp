/*
 * Builds small JPEG 2000 files in memory, byte by byte, without an encoder. The header fields are
 * first turned into FITS-style XML, which is then wrapped in a chain of length-prefixed boxes and
 * followed by a minimal codestream. The big-endian helpers feed both the boxes and the codestream
 * segments. Each call works only from its arguments, so equal input gives equal bytes.
 */
#include "support/FakeJp2.h"

#include <QtEndian>

namespace {

QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray box(const char *type, const QByteArray &content)
{
    // The length counts its own four bytes and the four of the type, so 4 bytes of content give
    // 12. The type must have four characters, padded with spaces where needed, as exactly four are
    // read.
    return be32(quint32(8 + content.size())) + QByteArray(type, 4) + content;
}

// A JPEG 2000 codestream of one 8-bit component, one tile, no wavelet levels, one layer: the one
// packet is empty (a zero bit), so every sample decodes to the level shift, 128.
QByteArray codestream(int side)
{
    // Image and tile get the same size, which is what makes it a single tile. Literals with zero
    // bytes need their explicit length, or they would end at the first zero.
    QByteArray siz = be16(0) + be32(quint32(side)) + be32(quint32(side)) + be32(0) + be32(0) + be32(quint32(side))
        + be32(quint32(side)) + be32(0) + be32(0) + be16(1) + QByteArray("\x07\x01\x01", 3);
    const QByteArray cod = QByteArray("\x00\x00", 2) + be16(1) + QByteArray("\x00\x00\x04\x04\x00\x01", 6);
    const QByteArray qcd("\x40\x40", 2); // no quantisation, two guard bits; LL exponent 8
    const QByteArray tileData("\x00", 1);
    QByteArray stream("\xFF\x4F", 2);
    // A segment's length includes its own two bytes but not the marker before it: the 39 bytes of
    // siz are announced as 41.
    stream += QByteArray("\xFF\x51", 2) + be16(quint16(2 + siz.size())) + siz;
    stream += QByteArray("\xFF\x52", 2) + be16(quint16(2 + cod.size())) + cod;
    stream += QByteArray("\xFF\x5C", 2) + be16(quint16(2 + qcd.size())) + qcd;
    // Counts from the start of the tile-part marker: 12 bytes for that segment, 2 for the
    // start-of-data marker and 1 of data, 15 in all, whatever the side.
    const quint32 tileLength = 12 + 2 + quint32(tileData.size());
    stream += QByteArray("\xFF\x90", 2) + be16(10) + be16(0) + be32(tileLength) + QByteArray("\x00\x01", 2);
    stream += QByteArray("\xFF\x93", 2) + tileData;
    stream += QByteArray("\xFF\xD9", 2);
    return stream;
}

QString number(double value)
{
    return QString::number(value, 'g', 10);
}

} // namespace

namespace FakeJp2 {

QByteArray headerXml(const Header &header)
{
    // The date is written without a zone, so it has to be in UTC before it is formatted.
    const QDateTime utc = header.observedUtc.toUTC();
    QString fits;
    const auto card = [&fits](const QString &key, const QString &value) {
        // Only the value is escaped; keys must already be valid element names.
        fits += QStringLiteral("<%1>%2</%1>").arg(key, value.toHtmlEscaped());
    };
    card(QStringLiteral("SIMPLE"), QStringLiteral("1"));
    card(QStringLiteral("BITPIX"), QStringLiteral("8"));
    card(QStringLiteral("NAXIS"), QStringLiteral("2"));
    card(QStringLiteral("NAXIS1"), QString::number(header.side));
    card(QStringLiteral("NAXIS2"), QString::number(header.side));
    if (header.splitDate) {
        card(QStringLiteral("DATE_OBS"), utc.toString(QStringLiteral("yyyy/MM/dd")));
        card(QStringLiteral("TIME_OBS"), utc.toString(QStringLiteral("HH:mm:ss.zzz")));
    } else {
        card(QStringLiteral("DATE-OBS"), utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
    }
    card(QStringLiteral("TELESCOP"), header.telescope);
    card(QStringLiteral("INSTRUME"), header.instrument);
    card(QStringLiteral("WAVELNTH"), QString::number(header.wavelength));
    card(QStringLiteral("WAVEUNIT"), QStringLiteral("angstrom"));
    card(QStringLiteral("CTYPE1"), QStringLiteral("HPLN-TAN"));
    card(QStringLiteral("CTYPE2"), QStringLiteral("HPLT-TAN"));
    card(QStringLiteral("CUNIT1"), QStringLiteral("arcsec"));
    card(QStringLiteral("CUNIT2"), QStringLiteral("arcsec"));
    // FITS counts pixel centres from 1, so the middle of 32 pixels lies at 16.5.
    card(QStringLiteral("CRPIX1"), number(header.side / 2.0 + 0.5));
    card(QStringLiteral("CRPIX2"), number(header.side / 2.0 + 0.5));
    card(QStringLiteral("CRVAL1"), QStringLiteral("0"));
    card(QStringLiteral("CRVAL2"), QStringLiteral("0"));
    card(QStringLiteral("CDELT1"), number(header.arcsecondsPerPixel));
    card(QStringLiteral("CDELT2"), number(header.arcsecondsPerPixel));
    card(QStringLiteral("RSUN_OBS"), QStringLiteral("975.0"));
    card(QStringLiteral("DSUN_OBS"), QStringLiteral("147912000000"));
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta><fits>%1</fits>"
                                        "<helioviewer><HV_ROTATION>0</HV_ROTATION><HV_SOURCE>fake</HV_SOURCE>"
                                        "</helioviewer></meta>")
                             .arg(fits);
    return text.toUtf8();
}

QByteArray fileWithXml(const QByteArray &xml, int side)
{
    const QByteArray signature("\x0D\x0A\x87\x0A", 4);
    const QByteArray fileType = QByteArray("jp2 ", 4) + be32(0) + QByteArray("jp2 ", 4);
    // Height, width, one component, 8 bits unsigned, JPEG 2000 compression, colour space known, no IPR.
    const QByteArray imageHeader
        = be32(quint32(side)) + be32(quint32(side)) + be16(1) + QByteArray("\x07\x07\x00\x00", 4);
    const QByteArray colour = QByteArray("\x01\x00\x00", 3) + be32(17); // greyscale
    // The signature and file type must come first, and the header box before the codestream. The
    // XML goes in unchecked, so its NAXIS values need not match side.
    return box("jP  ", signature) + box("ftyp", fileType) + box("jp2h", box("ihdr", imageHeader) + box("colr", colour))
        + box("xml ", xml) + box("jp2c", codestream(side));
}

QByteArray file(const Header &header)
{
    return fileWithXml(headerXml(header), header.side);
}

} // namespace FakeJp2
