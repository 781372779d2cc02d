/*
 * Renders the numbered PNG frames from which the ROI videos of one datasource are encoded. The
 * caller takes the intro steps first and then the frame steps, in rising order; a single frame
 * step serves every region from one decoded image. Both paths cut or zoom, bring the result to the
 * region's planned size, turn it, and hand it to finishFrame for the overlays and the save.
 * Between steps the object carries the crop tracks, the count of saved originals and the size
 * plans, so a step that is repeated or taken out of order would shift the numbering or the tracks.
 */
#include "roi/RoiFramePass.h"

#include "acquisition/RenderedImageCheck.h"
#include "annotation/DifferenceSequence.h"
#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"
#include "app/SafeWrite.h"
#include "roi/RoiGeometry.h"
#include "roi/RoiRendering.h"
#include "roi/RoiTrack.h"

#include <QDir>
#include <QImageReader>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// An unknown time gives an empty text.
QString utcText(const QDateTime &instant)
{
    return instant.isValid() ? instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) : QString();
}

} // namespace

// The per-region vectors are sized here, so a region's position in the given list is its index in
// all of them. A difference pass sets the zoom count to 0, whatever the caller asked for.
RoiFramePass::RoiFramePass(const RoiRenderOptions &options, const SessionSource &source, const QVector<Region> &regions,
    const QJsonObject &scaleMetadata, int zoomFrames, DifferenceMode difference, const QVector<int> &frames)
    : m_options(options)
    , m_source(source)
    , m_regions(regions)
    , m_scaleMetadata(scaleMetadata)
    , m_zoomFrames(difference == DifferenceMode::None ? zoomFrames : 0)
    , m_difference(difference)
    , m_frames(frames)
    , m_limbReported(regions.size(), false)
    , m_sizePlans(regions.size())
{
    if (m_difference != DifferenceMode::None) {
        QVector<DifferenceFrameSource> originals;
        // The sequence gets just the frames of this pass, so the indices it reports later are
        // positions in m_frames, not in m_source.frames.
        for (int index : qAsConst(m_frames))
            originals.append({ m_source.frames.at(index).file, m_source.frames.at(index).metadata,
                m_source.frames.at(index).actualUtc });
        m_sequence = std::make_unique<DifferenceSequence>(m_difference, m_options.differenceStep, originals,
            m_options.differenceLagSeconds, m_options.rotationLaw.value_or(RoiTrack::configuredDefaultLaw()));
    }
}

// Defined here because the header only declares DifferenceSequence, and unique_ptr needs the
// complete type to delete it.
RoiFramePass::~RoiFramePass() = default;

// Zero for a difference pass or without a zoom. renderIntro must not be called then, since it
// divides by m_zoomFrames.
int RoiFramePass::introSteps() const
{
    return m_zoomFrames * m_regions.size();
}

int RoiFramePass::frameSteps() const
{
    return m_sequence ? m_sequence->outputCount() : m_frames.size();
}

// Draws on the caller's image and converts it in place. The overlays come before the conversion,
// while the image still has the ARGB32 format that both render methods give it.
bool RoiFramePass::finishFrame(QImage &image, const SessionFrame &frame, double km, const QString &path) const
{
    drawOverlays(image, frame.actualUtc, m_source.nickname, m_options.drawTimestamp, m_options.drawLabel,
        m_options.drawScale, km);
    // ffmpeg drops the alpha channel for yuv420p anyway, keeping the colour as this conversion does;
    // an RGB PNG is a quarter less to compress than an RGBA one.
    image.convertTo(QImage::Format_RGB32);
    return savePngAtomically(image, path);
}

// Runs once, at whichever step comes first, because the size for a region must be settled before
// its first PNG is saved.
void RoiFramePass::planSizes()
{
    m_planned = true;
    // Difference frames are all brought to the first frame's size already.
    QVector<QSize> frameSizes;
    if (!m_sequence) {
        for (int index : qAsConst(m_frames)) {
            // QImageReader takes the size from the file header without decoding the pixels, so
            // going through the whole pass here stays cheap.
            const QSize size = QImageReader(m_source.frames.at(index).file).size();
            if (size.isValid())
                frameSizes.append(size); // one that cannot be read is left out anyway
        }
    }
    for (int r = 0; r < m_regions.size(); ++r) {
        QVector<QSize> cuts;
        for (const QSize &size : qAsConst(frameSizes))
            cuts.append(Roi::pixelRect(m_regions.at(r).roi.rect, size).size());
        m_sizePlans[r] = planFrameSizes(cuts);
    }
}

// The planned size replaces the crop's own size only where the plan is valid and the frames really
// differ; otherwise cuts keep their exact pixels.
QSize RoiFramePass::cutSize(int region, const QRect &crop) const
{
    const FrameSizePlan &plan = m_sizePlans.at(region);
    return plan.ok && plan.mixed ? plan.size : crop.size();
}

// Saves one zoom frame of one region. The crop where the zoom ends comes from a temporary
// RoiTrack, so region.track, which carries state from frame to frame, is still untouched when
// renderFrame starts.
RoiFrameStep RoiFramePass::renderIntro(int step)
{
    RoiFrameStep result;
    if (!m_planned)
        planSizes();
    if (!m_introReady) {
        // Set before the search, so if no frame decodes, later steps fail at once instead of
        // trying all the files again.
        m_introReady = true;
        // A frame that cannot be decoded is left out of the video, so the zoom starts at the first that can.
        for (int index : qAsConst(m_frames)) {
            const SessionFrame &frame = m_source.frames.at(index);
            m_introImage = loadRendering(frame.file, 0, frame.metadata);
            if (!m_introImage.isNull()) {
                m_introFrame = index;
                break;
            }
        }
    }
    if (m_introImage.isNull()) {
        result.failed = true;
        result.error = QStringLiteral("Cannot decode first frame for zoom intro:\n%1")
                           .arg(native(m_source.frames.value(m_frames.value(0)).file));
        return result;
    }
    // One region's zoom is finished before the next begins: with 30 zoom frames, step 65 is frame
    // 5 of region 2, both counted from 0.
    const int r = step / m_zoomFrames;
    const int i = step % m_zoomFrames;
    const Region &region = m_regions.at(r);
    const SessionFrame &first = m_source.frames.at(m_introFrame);
    const bool drawScale = m_options.drawScale;
    // The frame's own scale data wins; the datasource-wide data stands in when the frame has none.
    const QJsonObject &metadata = hasScaleMetadata(first.metadata) ? first.metadata : m_scaleMetadata;
    const double kmFull = drawScale ? kmPerPixel(metadata, m_introImage.width()) : 0.0;

    // The zoom ends exactly where the first ROI frame is cut, tracked or not.
    const QRect crop
        = RoiTrack(region.roi, m_source, m_scaleMetadata, m_options.rotationLaw).cropFor(first, m_introImage.size());
    const QSize outputSize = cutSize(r, crop);
    const QRectF start = Roi::introStartRect(m_introImage.size(), outputSize);
    // The view is measured in pixels of the full frame. If it is 2048 wide and the output 512, one
    // output pixel spans 4 frame pixels, so the km value passed to the overlays is 4 times kmFull.
    const QRectF view = Roi::introViewRect(start, QRectF(crop), i, m_zoomFrames);
    QImage image = Roi::rotateFrame(Roi::renderRegion(m_introImage, view, outputSize), region.roi.rotation)
                       .convertToFormat(QImage::Format_ARGB32);
    // Each intro frame's bar matches its own zoom.
    const double km = drawScale && kmFull > 0.0 ? kmFull * view.width() / outputSize.width() : 0.0;
    const QString path = QDir(region.folder).absoluteFilePath(Roi::roiFrameFileName(i));
    if (!finishFrame(image, first, km, path)) {
        result.failed = true;
        result.error = QStringLiteral("Cannot save temporary zoom frame:\n%1").arg(native(path));
        return result;
    }
    result.labels
        << QStringLiteral("%1 - %2\nzoom %3 / %4").arg(m_source.nickname, region.roi.name).arg(i + 1).arg(m_zoomFrames);
    // m_introReady stays true, so the image is not loaded again: this has to be the last intro
    // step taken.
    if (step + 1 == introSteps())
        m_introImage = QImage(); // the originals follow; a 4096 px frame is 64 MB
    return result;
}

// Renders one original, or one difference frame, for all regions. An original that does not decode
// costs a warning and the step still succeeds; a difference frame that cannot be made, or a PNG
// that cannot be saved, fails the step.
RoiFrameStep RoiFramePass::renderFrame(int step)
{
    RoiFrameStep result;
    if (!m_planned)
        planSizes();
    const int frameCount = m_source.frames.size();
    // Step to position in m_source.frames: with m_frames 4, 6, 8, plain step 1 is frame 6. For a
    // difference the sequence first names the original, and its index goes through m_frames in the
    // same way.
    const int position = m_sequence ? m_frames.value(m_sequence->sourceIndex(step)) : m_frames.value(step);
    const SessionFrame &original = m_source.frames.at(position);
    // A skipped original still gives one label per region, so the progress advances as far as for
    // a saved one.
    auto labelAll = [&] {
        for (const Region &region : qAsConst(m_regions))
            result.labels << QStringLiteral("%1 - %2\nframe %3 / %4")
                                 .arg(m_source.nickname, region.roi.name)
                                 .arg(position + 1)
                                 .arg(frameCount);
    };

    QImage frame;
    if (m_sequence) {
        QString error;
        frame = m_sequence->frame(step, &error);
        if (frame.isNull()) {
            result.failed = true;
            result.error = QStringLiteral("Cannot make difference frame:\n%1").arg(error);
            return result;
        }
    } else {
        // A frame is checked from its header first: a stored file is no more trusted than a download.
        QString problem;
        frame = loadRendering(original.file, 0, original.metadata, &problem);
        if (frame.isNull()) {
            // One bad file costs its own frame only, not the videos of all the others.
            m_skipped.append(position);
            result.logLines << QStringLiteral("WARNING %1: frame skipped, it cannot be decoded: %2%3")
                                   .arg(m_source.nickname, native(original.file),
                                       problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem));
            labelAll();
            return result;
        }
    }
    // A difference frame moved onto the first frame's disk has that frame's scale.
    const SessionFrame &scaleFrame
        = m_sequence && m_sequence->wasAligned(step) ? m_source.frames.at(m_frames.value(0)) : original;
    const QJsonObject &metadata = hasScaleMetadata(scaleFrame.metadata) ? scaleFrame.metadata : m_scaleMetadata;
    // A cut keeps the frame's pixel size, so the full frame's scale holds for it.
    const double km = m_options.drawScale ? kmPerPixel(metadata, frame.width()) : 0.0;
    // Originals are numbered by what was saved, not by step. After 10 intro frames the first
    // original is number 10; if the second is skipped, the third becomes 11. A difference pass can
    // use the step itself, because a failure there ends it before a gap could arise.
    const int sequenceNumber = m_sequence ? step : m_zoomFrames + m_written;

    for (int r = 0; r < m_regions.size(); ++r) {
        // Taken by reference because cropFor works on the region's own track, whose state has to
        // persist to the next frame.
        Region &region = m_regions[r];
        bool atLimb = false;
        const QRect crop = region.track.cropFor(original, frame.size(), &atLimb);
        // One warning per region is enough; without the flag it would be repeated for the
        // following frames at the limb.
        if (atLimb && !m_limbReported.at(r)) {
            m_limbReported[r] = true;
            result.logLines << QStringLiteral("WARNING ROI %1 / %2: the tracked centre reached the solar limb at %3; "
                                              "the crop stays at the limb from here on.")
                                   .arg(m_source.nickname, region.roi.name, utcText(original.actualUtc));
        }
        // Fitted before turning, because the planned size is that of the unturned cut: 600 x 400
        // turned by 90 degrees gives 400 x 600 for every frame alike.
        const QImage cut = Roi::fitIntoSize(frame.copy(crop), cutSize(r, crop)).convertToFormat(QImage::Format_ARGB32);
        QImage image = Roi::rotateFrame(cut, region.roi.rotation).convertToFormat(QImage::Format_ARGB32);
        const QString path = QDir(region.folder).absoluteFilePath(Roi::roiFrameFileName(sequenceNumber));
        if (!finishFrame(image, original, km, path)) {
            result.failed = true;
            result.error = QStringLiteral("Cannot save temporary ROI frame:\n%1").arg(native(path));
            return result;
        }
        result.labels << QStringLiteral("%1 - %2\nframe %3 / %4")
                             .arg(m_source.nickname, region.roi.name)
                             .arg(position + 1)
                             .arg(frameCount);
    }
    // Raised once per original, after the loop, so that the same frame has the same number in each
    // region's folder.
    ++m_written;
    return result;
}

QStringList RoiFramePass::derotationNotes() const
{
    return m_sequence ? m_sequence->derotationNotes() : QStringList();
}

// One entry per difference frame in output order; without a sequence the loop ends at once and the
// list is empty.
QVector<qint64> RoiFramePass::differenceLags() const
{
    QVector<qint64> lags;
    for (int step = 0; m_sequence && step < m_sequence->outputCount(); ++step)
        lags.append(m_sequence->lagSeconds(step));
    return lags;
}
