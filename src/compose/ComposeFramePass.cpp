/*
 * Turns one instant of the time line into a finished picture and, on request, into a PNG on disk.
 * The job has already settled which original each source shows at each output index; the pass
 * decodes those originals, pairs them with their labels, times, scales or transforms, and hands
 * the list to the painter as a grid or an overlay. An original that cannot be decoded costs a
 * warning and its picture but not the frame, while a PNG that cannot be saved marks the step as
 * failed.
 */
#include "compose/ComposeFramePass.h"

#include "acquisition/RenderedImageCheck.h"
#include "acquisition/TimestampedFrame.h"
#include "annotation/SolarScale.h"
#include "app/SafeWrite.h"
#include "compose/ComposePainter.h"

#include <QDir>

ComposeFramePass::ComposeFramePass(const ComposeJob &job)
    : m_job(job)
{
    m_settings.drawTimestamp = job.options.drawTimestamp;
    m_settings.drawLabel = job.options.drawLabel;
    m_settings.drawScale = job.options.drawScale;
}

QString ComposeFramePass::frameFileName(int index)
{
    // Index 42 gives frame_000042.png; the zero padding keeps the names in frame order when sorted
    // as text, up to index 999999.
    return QStringLiteral("frame_%1.png").arg(index, 6, 10, QLatin1Char('0'));
}

QImage ComposeFramePass::decoded(int source, const PanelChoice &choice, QStringList *warnings) const
{
    // A negative index means the choice has no frame to show. That is not a decoding problem, so
    // the null image comes back without a warning.
    if (choice.shown < 0)
        return QImage();
    const ComposeFrame &frame = m_job.sources.at(source).frames.at(choice.shown);
    QString problem;
    const QImage image = loadRendering(frame.file, 0, frame.metadata, &problem);
    if (image.isNull())
        warnings->append(QStringLiteral("WARNING %1: frame %2 cannot be decoded%3; its panel stays dark.")
                             .arg(m_job.sources.at(source).nickname, QDir::toNativeSeparators(frame.file),
                                 problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem)));
    return image;
}

QImage ComposeFramePass::gridImage(int index, QStringList *warnings) const
{
    QVector<PanelPicture> panels;
    for (int s = 0; s < m_job.sources.size(); ++s) {
        const ComposeSource &source = m_job.sources.at(s);
        // The job must hold one list of choices per source, each as long as the time line, because
        // at() requires an index in range.
        const PanelChoice choice = m_job.choices.at(s).at(index);
        PanelPicture panel;
        panel.label = source.nickname;
        panel.image = decoded(s, choice, warnings);
        // A missing choice can still carry an earlier frame to show, so the flag may be set while
        // the image is there; the painter then dims it. A null image counts as missing too, and
        // the text tells the two causes apart.
        panel.missing = choice.isMissing() || panel.image.isNull();
        panel.missingText = choice.isMissing() ? missingFrameText(source.toleranceSeconds)
                                               : QStringLiteral("frame cannot be decoded");
        if (!panel.image.isNull()) {
            const ComposeFrame &frame = source.frames.at(choice.shown);
            panel.frameUtc = frame.utc;
            panel.kmPerPixel = kmPerPixel(frame.metadata, panel.image.width());
        }
        panels.append(panel);
    }
    return gridFrame(m_job.grid, panels, m_job.timeline.at(index), m_settings);
}

QImage ComposeFramePass::overlayImage(int index, QStringList *warnings) const
{
    QVector<LayerPicture> layers;
    for (int s = 0; s < m_job.sources.size(); ++s) {
        const ComposeSource &source = m_job.sources.at(s);
        const PanelChoice choice = m_job.choices.at(s).at(index);
        LayerPicture layer;
        // A source without an entry in the list is drawn fully opaque.
        layer.opacity = m_job.opacities.value(s, 1.0);
        layer.image = decoded(s, choice, warnings);
        layer.missing = choice.isMissing() || layer.image.isNull();
        layer.missingText = QStringLiteral("%1: %2").arg(source.nickname,
            choice.isMissing() ? missingFrameText(source.toleranceSeconds) : QStringLiteral("frame cannot be decoded"));
        if (!layer.image.isNull()) {
            const ComposeFrame &frame = source.frames.at(choice.shown);
            const LayerPlacement placement
                = layerPlacement(frame.metadata, layer.image.size(), m_job.coronagraphs.value(s));
            // Stays false unless the registration succeeds, and then decides between its transform
            // and plain scaling. A 512x512 picture on a 1024x1024 overlay is scaled by 2; the two
            // sides are scaled separately, so the picture fills the base even if its aspect
            // differs.
            bool registered = false;
            layer.transform = registrationTransform(placement, m_job.basePlacement, &registered);
            if (!registered) {
                // Without metadata to register by, the picture is only brought to the base's size.
                layer.transform = QTransform::fromScale(double(m_job.overlaySize.width()) / layer.image.width(),
                    double(m_job.overlaySize.height()) / layer.image.height());
            }
        }
        layers.append(layer);
    }
    return overlayFrame(
        m_job.overlaySize, layers, m_job.overlayLabel, m_job.timeline.at(index), m_job.baseKmPerPixel, m_settings);
}

QImage ComposeFramePass::frame(int index, QStringList *warnings) const
{
    if (index < 0 || index >= m_job.timeline.size())
        return QImage();
    return m_job.options.kind == ComposeKind::Overlay ? overlayImage(index, warnings) : gridImage(index, warnings);
}

ComposeFrameStep ComposeFramePass::renderFrame(int index, const QString &folder) const
{
    ComposeFrameStep step;
    step.index = index;
    const QImage image = frame(index, &step.warnings);
    const QString path = QDir(folder).absoluteFilePath(frameFileName(index));
    QString error;
    // A null image skips the save and leaves error empty, so the message then names only the path.
    // Warnings gathered while drawing stay in the step either way.
    if (image.isNull() || !savePngAtomically(image, path, TIMESTAMPED_PNG_QUALITY, &error)) {
        step.failed = true;
        step.error
            = QStringLiteral("Cannot save temporary combined frame:\n%1%2")
                  .arg(QDir::toNativeSeparators(path), error.isEmpty() ? QString() : QStringLiteral("\n") + error);
    }
    return step;
}
