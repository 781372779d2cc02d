#pragma once

#include "compose/ComposeJob.h"
#include "compose/ComposePainter.h"

#include <QImage>
#include <QString>
#include <QStringList>

// What drawing one output frame did: the warnings it has for the log, or why the run cannot go on.
struct ComposeFrameStep {
    int index = 0;
    bool failed = false;
    QString error;
    QStringList warnings;
};

// Draws the output frames of a combined video from the originals on disk. Every frame is drawn from its
// own decoded originals, so any number of worker threads may draw different frames at once; each holds
// only the originals of its own frame, which keeps memory flat however long the session is.
class ComposeFramePass {
public:
    explicit ComposeFramePass(const ComposeJob &job);

    int frameCount() const { return m_job.timeline.size(); }
    // The frame at this output index, drawn; null with *warnings untouched only for an index out of range.
    QImage frame(int index, QStringList *warnings) const;
    // The frame saved as a PNG at zlib level 1 into folder, numbered by its index.
    ComposeFrameStep renderFrame(int index, const QString &folder) const;

    // "frame_%1.png" with six digits.
    static QString frameFileName(int index);

private:
    QImage gridImage(int index, QStringList *warnings) const;
    QImage overlayImage(int index, QStringList *warnings) const;
    // The original a choice shows, decoded; null (with a warning) when it cannot be.
    QImage decoded(int source, const PanelChoice &choice, QStringList *warnings) const;

    ComposeJob m_job;
    OverlaySettings m_settings;
};
