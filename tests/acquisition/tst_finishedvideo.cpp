/*
 * Checks how complete and damaged video files are told apart, and the reason given for each
 * rejection. One group of rows encodes short clips with the real ffmpeg and then cuts or patches
 * them; the other builds MP4 box sequences in memory to reach cases an encoder does not readily
 * produce. The encoded files live in a temporary directory shared by the whole class, and
 * initTestCase must find both it and ffmpeg before any row is prepared.
 */
#include "acquisition/FinishedVideo.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// Builds one MP4 box: a big-endian 32-bit size, a four-character type, then the payload. The size
// counts its own 8-byte header, so 100 payload bytes give 108.
QByteArray box(const char *type, const QByteArray &payload)
{
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(quint32(8 + payload.size()), reinterpret_cast<uchar *>(header.data()));
    return header + QByteArray(type, 4) + payload;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Lets the enum travel through a test column and QFETCH; it must stand at global scope, ahead of
// its use in the data functions.
Q_DECLARE_METATYPE(VideoFormat)

// What counts as a finished video: the real encoder's files do, every cut or empty one does not.
class TestFinishedVideo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void realVideos_data();
    void realVideos();
    void builtMp4Structures_data();
    void builtMp4Structures();

private:
    QString encode(const QString &name, const QStringList &encoder);
    QString unsizedSegment(const QString &webm);
    QTemporaryDir dir;
};

// Encodes five frames of a generated 64 x 64 test pattern. A failed run only prints ffmpeg's
// output and the path is returned anyway; the row that reads the missing or empty file then fails.
QString TestFinishedVideo::encode(const QString &name, const QStringList &encoder)
{
    const QString output = dir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(TestEnvironment::portableFfmpeg(),
        QStringList { "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=5",
            "-frames:v", "5" }
            + encoder + QStringList { output });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        qWarning("%s", ffmpeg.readAll().constData());
    return output;
}

// The file as ffmpeg leaves it before its trailer: the Segment's size still the "unknown" value.
QString TestFinishedVideo::unsizedSegment(const QString &webm)
{
    QByteArray data = readAll(webm);
    const int segment = data.indexOf(QByteArray("\x18\x53\x80\x67", 4));
    if (segment < 0 || uchar(data.at(segment + 4)) != 0x01)
        return QString(); // an 8-byte size is what ffmpeg reserves; the row then fails visibly
    // Eight bytes replace eight, so everything after the size field keeps its offset and only the
    // declared size changes.
    data.replace(segment + 4, 8, QByteArray("\x01\xff\xff\xff\xff\xff\xff\xff", 8));
    const QString output = dir.filePath(QStringLiteral("unsized.webm"));
    QFile file(output);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
    return output;
}

void TestFinishedVideo::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QFileInfo(TestEnvironment::portableFfmpeg()).isFile());
}

// The clips are encoded once here, before the first row runs. Cut lengths are derived from the
// actual file sizes, so they do not depend on how large a given encoder makes the files.
void TestFinishedVideo::realVideos_data()
{
    QTest::addColumn<VideoFormat>("format");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("keptBytes"); // -1: the whole file; else the file cut to that many bytes
    QTest::addColumn<QString>("reason"); // empty: finished

    const QString mp4 = encode("v.mp4", { "-c:v", "libx264", "-pix_fmt", "yuv420p" });
    const QString gif = encode("v.gif", {});
    const QString webm = encode("v.webm", { "-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "40" });
    const int mp4Size = int(QFileInfo(mp4).size());
    QTest::newRow("mp4 whole") << VideoFormat::Mp4 << mp4 << -1 << QString();
    QTest::newRow("mp4 without its trailer")
        << VideoFormat::Mp4 << mp4 << mp4Size / 2 << QStringLiteral("its mdat box runs past the end");
    // Four bytes are fewer than the eight of a box header, so not even the first box can be read.
    QTest::newRow("mp4 cut in a header") << VideoFormat::Mp4 << mp4 << 4
                                         << QStringLiteral("it ends inside a box header");
    QTest::newRow("mp4 empty") << VideoFormat::Mp4 << mp4 << 0 << QStringLiteral("it is empty");
    QTest::newRow("gif whole") << VideoFormat::Gif << gif << -1 << QString();
    // Dropping the last byte removes the GIF trailer and leaves the rest of the clip intact.
    QTest::newRow("gif cut") << VideoFormat::Gif << gif << int(QFileInfo(gif).size()) - 1
                             << QStringLiteral("it lacks the GIF trailer");
    QTest::newRow("webm whole") << VideoFormat::WebM << webm << -1 << QString();
    const int webmSize = int(QFileInfo(webm).size());
    QTest::newRow("webm without its end")
        << VideoFormat::WebM << webm << webmSize / 2 << QStringLiteral("its Segment runs past the end");
    QTest::newRow("webm whose trailer never came")
        << VideoFormat::WebM << unsizedSegment(webm) << -1 << QStringLiteral("its Segment size was never written");
    QTest::newRow("webm cut in its header")
        << VideoFormat::WebM << webm << 10 << QStringLiteral("it ends inside its EBML header");
    QTest::newRow("mp4 read as webm") << VideoFormat::WebM << mp4 << -1
                                      << QStringLiteral("it lacks the WebM signature");
    QTest::newRow("webm read as gif") << VideoFormat::Gif << webm << -1 << QStringLiteral("it lacks the GIF signature");
}

void TestFinishedVideo::realVideos()
{
    QFETCH(VideoFormat, format);
    QFETCH(QString, file);
    QFETCH(int, keptBytes);
    QFETCH(QString, reason);
    QByteArray data = readAll(file);
    // Checked before the cut, so a clip that could not be encoded fails here and is not mistaken
    // for the row that deliberately keeps 0 bytes.
    QVERIFY(!data.isEmpty());
    if (keptBytes >= 0)
        data.truncate(keptBytes);
    const QString copy = dir.filePath(QStringLiteral("copy"));
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(data);
    // Closing flushes the data to disk; the file check below opens the copy by its path and must
    // see all of it.
    out.close();

    QString why;
    QCOMPARE(isFinishedVideoData(data, format, &why), reason.isEmpty());
    QCOMPARE(why, reason);
    // Cleared so that text left by the in-memory check cannot satisfy the comparison for the file
    // check. Both must give the same verdict and reason.
    why.clear();
    QCOMPARE(isFinishedVideoFile(copy, format, &why), reason.isEmpty());
    QCOMPARE(why, reason);
}

void TestFinishedVideo::builtMp4Structures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("reason");
    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0");
    const QByteArray mdat = box("mdat", QByteArray(100, 'm'));
    const QByteArray moov = box("moov", QByteArray(40, 'i'));
    QTest::newRow("ftyp mdat moov") << ftyp + mdat + moov << QString();
    QTest::newRow("index first") << ftyp + moov + mdat << QString();
    QTest::newRow("no index") << ftyp + mdat << QStringLiteral("it has no moov index");
    QTest::newRow("zeros") << QByteArray(4096, '\0') << QStringLiteral("it does not begin with an ftyp box");
    // A size of 0 means the box reaches to the end of the file, so it is valid in itself but
    // leaves no room for an index after it.
    QTest::newRow("size 0 to the end, no index")
        << ftyp + QByteArray("\0\0\0\0mdat", 8) + QByteArray(64, 'm') << QStringLiteral("it has no moov index");
    // A size of 1 says that the real size follows the type as a 64-bit number.
    QByteArray large = QByteArray("\0\0\0\1mdat", 8);
    QByteArray size64(8, '\0');
    // The large header takes 16 bytes, 8 for size and type and 8 for the long size, which with 32
    // bytes of payload makes 48.
    qToBigEndian<quint64>(16 + 32, reinterpret_cast<uchar *>(size64.data()));
    QTest::newRow("64-bit size") << ftyp + large + size64 + QByteArray(32, 'm') + moov << QString();
    // The low 32 bits of 2^40 are zero, so a reader that dropped the upper half would see 0
    // instead of a box running past the end.
    qToBigEndian<quint64>(Q_UINT64_C(1) << 40, reinterpret_cast<uchar *>(size64.data()));
    QTest::newRow("64-bit size beyond the end")
        << ftyp + large + size64 + QByteArray(32, 'm') + moov << QStringLiteral("its mdat box runs past the end");
    // A box cannot be smaller than its own 8-byte header, and following a size of 4 would place
    // the next box inside this one.
    QTest::newRow("impossible size") << ftyp + QByteArray("\0\0\0\4free", 8) + moov
                                     << QStringLiteral("it holds a box of impossible size");
    // Three stray bytes are too few for another header, so the file is rejected even though its
    // index is complete.
    QTest::newRow("bytes after the index")
        << ftyp + mdat + moov + "xyz" << QStringLiteral("it ends inside a box header");
}

void TestFinishedVideo::builtMp4Structures()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, reason);
    QString why;
    QCOMPARE(isFinishedVideoData(data, VideoFormat::Mp4, &why), reason.isEmpty());
    QCOMPARE(why, reason);
}

QTEST_GUILESS_MAIN(TestFinishedVideo)
#include "tst_finishedvideo.moc"
