#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class EngineRecorder;

// What a session must have left behind, whatever fault it met on its way.
struct SessionExpectation {
    bool canceled = false;
    QStringList statuses; // the manifest's Status column, row by row
    int videos = 0; // MP4s written by the engine
    bool framesRemoved = false; // keepFrames off and every video succeeded
};

// The checks every row of the fault matrix shares. They report through QVERIFY/QCOMPARE;
// the caller looks at QTest::currentTestFailed() afterwards.
namespace SessionInvariants {

// The recorded reports and the session folder agree with each other and with the expectation:
// one end of the session, one manifest row per dispatched request in queue order, session.json
// counts that match the rows, only decodable PNGs numbered without gaps, the expected videos.
void verifySession(const EngineRecorder &recorder, const SessionExpectation &expected);

// The datasource folders of a recorded session, by sourceId, as session.json names them.
QMap<int, QString> sourceFolders(const QString &sessionDirectory);

// SHA-256 of every file below the folder, by path relative to it.
QMap<QString, QByteArray> checksums(const QString &folder);

// Frames of an MP4 as ffprobe counts them; -1 when it cannot tell.
int videoFrameCount(const QString &file);

} // namespace SessionInvariants
