/*
 * Edits the ROI set of a session: m_rois is the record, and the list and the fields below it are a
 * view of its current row. Selecting a row makes updateEditors fill the fields from the record; an
 * edit runs the other way, through a handler that writes to m_rois and emits outlinesChanged when
 * the preview has to be redrawn. Pixel values exist only relative to the frame that the FrameView
 * callbacks describe, so without a frame the fields are disabled. The m_updatingEditors flag keeps
 * the two directions apart: while it is set, changes come from the code and the handlers ignore
 * them.
 */
#include "roi/RoiListEditor.h"

#include "app/ValueLimits.h"
#include "roi/RoiGeometry.h"
#include "roi/SessionFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives the object back with its own type, so creating, naming and assigning a widget stay one
// expression.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

QLabel *namedLabel(const QString &text, const char *name)
{
    return named(new QLabel(text), name);
}

} // namespace

RoiListEditor::RoiListEditor(const FrameView &view, QWidget *parent)
    : QGroupBox(QStringLiteral("Regions of interest"), parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("roiGroup"));
    auto *roiLayout = named(new QVBoxLayout(this), "roiLayout");
    m_roiList = named(new QListWidget, "roiList");
    m_roiList->setToolTip(QStringLiteral("Checked ROIs are generated. Coordinates are normalized to the full frame and "
                                         "can therefore be applied to every datasource of the session."));
    roiLayout->addWidget(m_roiList);

    auto *roiButtonsLayout = named(new QHBoxLayout, "roiButtonsLayout");
    m_newRoiButton = named(new QPushButton(QStringLiteral("New ROI")), "newRoiButton");
    m_newRoiButton->setToolTip(QStringLiteral("Click, then drag a rectangle on the image."));
    roiButtonsLayout->addWidget(m_newRoiButton);
    m_deleteRoiButton = named(new QPushButton(QStringLiteral("Delete")), "deleteRoiButton");
    roiButtonsLayout->addWidget(m_deleteRoiButton);
    m_saveRoisButton = named(new QPushButton(QStringLiteral("Save ROIs")), "saveRoisButton");
    m_saveRoisButton->setToolTip(QStringLiteral("Save the ROI set as rois.json inside this acquisition session."));
    roiButtonsLayout->addWidget(m_saveRoisButton);
    roiLayout->addLayout(roiButtonsLayout);

    auto *roiGeometryLayout = named(new QFormLayout, "roiGeometryLayout");
    m_roiNameEdit = named(new QLineEdit, "roiNameEdit");
    m_roiNameEdit->setToolTip(QStringLiteral("Descriptive name used in rois.json and in the generated MP4 filename."));
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Name:"), "roiNameLabel"), m_roiNameEdit);
    // Positions may be 0, but sizes start at 2, the smallest crop that Roi::pixelRect yields. The
    // maximum is provisional: updateEditors narrows it to the frame.
    auto pixelSpin = [](const char *name, int minimum) {
        auto *spin = named(new QSpinBox, name);
        spin->setRange(minimum, ValueLimits::roiPixelMaximum);
        spin->setSuffix(QStringLiteral(" px"));
        return spin;
    };
    m_xSpin = pixelSpin("xSpin", 0);
    m_ySpin = pixelSpin("ySpin", 0);
    m_roiWidthSpin = pixelSpin("roiWidthSpin", 2);
    m_roiHeightSpin = pixelSpin("roiHeightSpin", 2);
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("X:"), "xLabel"), m_xSpin);
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Y:"), "yLabel"), m_ySpin);
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Width:"), "widthLabel"), m_roiWidthSpin);
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Height:"), "heightLabel"), m_roiHeightSpin);
    m_rotationCombo = named(new QComboBox, "rotationCombo");
    // The order is fixed by Roi::rotationComboIndex and rotationForComboIndex, which map angles by
    // position; a new or moved entry needs both changed.
    m_rotationCombo->addItems({ QStringLiteral("None"), QStringLiteral("90 deg clockwise"),
        QStringLiteral("90 deg counter-clockwise"), QStringLiteral("180 deg") });
    m_rotationCombo->setToolTip(
        QStringLiteral("Rotate this ROI video after cropping. The setting is stored with the ROI in rois.json."));
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Rotation:"), "rotationLabel"), m_rotationCombo);
    m_followRotationCheck = named(new QCheckBox(QStringLiteral("Follow solar rotation")), "followRotationCheck");
    m_followRotationCheck->setToolTip(
        QStringLiteral("Move the crop with the solar surface under its centre (differential rotation), starting "
                       "from the frame shown when the ROI was drawn or last moved. The crop keeps its size and "
                       "stops at the limb."));
    roiGeometryLayout->addRow(m_followRotationCheck);
    m_rotationLawCombo = named(new QComboBox, "rotationLawCombo");
    m_rotationLawCombo->addItem(QString(), QString()); // the session's law; named by setDefaultLaw
    // The law's key is kept as item data, and both updateEditors and onLawChanged go by it, so the
    // order of the laws is free. Only row 0, the session default, is known by its position.
    for (RotationLaw law : rotationLaws())
        m_rotationLawCombo->addItem(rotationLawTitle(law), rotationLawKey(law));
    // Needs row 0 to exist, so it comes after the first addItem.
    setDefaultLaw(kDefaultRotationLaw);
    m_rotationLawCombo->setToolTip(
        QStringLiteral("How the surface under this ROI turns, stored with the ROI in rois.json: Howard et al. 1990 "
                       "for active regions, sunspots and magnetograms; Snodgrass & Ulrich 1990 magnetic for small "
                       "magnetic features; the rigid Carrington rate for coronal holes and filaments; the Doppler "
                       "rate for supergranulation. \"Session default\" takes the law the session was made with."));
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Rotation law:"), "rotationLawLabel"), m_rotationLawCombo);
    roiLayout->addLayout(roiGeometryLayout);

    // Return in a ROI field commits that field and goes no further (see eventFilter).
    for (QWidget *field :
        std::initializer_list<QWidget *> { m_roiNameEdit, m_xSpin, m_ySpin, m_roiWidthSpin, m_roiHeightSpin })
        field->installEventFilter(this);

    // Connected after the widgets are filled: adding the first entry to a combo box already
    // changes its index, and the handlers should not run during construction.
    connect(m_roiList, &QListWidget::currentRowChanged, this, &RoiListEditor::onSelectionChanged);
    connect(m_roiList, &QListWidget::itemChanged, this, &RoiListEditor::onItemChanged);
    connect(m_newRoiButton, &QPushButton::clicked, this, &RoiListEditor::newRoiRequested);
    connect(m_deleteRoiButton, &QPushButton::clicked, this, &RoiListEditor::deleteSelected);
    connect(m_saveRoisButton, &QPushButton::clicked, this, &RoiListEditor::saveRequested);
    connect(m_roiNameEdit, &QLineEdit::editingFinished, this, &RoiListEditor::onNameEdited);
    for (QSpinBox *spin : { m_xSpin, m_ySpin, m_roiWidthSpin, m_roiHeightSpin })
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &RoiListEditor::onGeometryChanged);
    connect(
        m_rotationCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RoiListEditor::onRotationChanged);
    connect(m_followRotationCheck, &QCheckBox::toggled, this, &RoiListEditor::onFollowRotationToggled);
    connect(
        m_rotationLawCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RoiListEditor::onLawChanged);
}

// Changes the wording of the first entry only. ROIs set to the default store no law, so none of
// them has to be touched.
void RoiListEditor::setDefaultLaw(RotationLaw law)
{
    m_rotationLawCombo->setItemText(0, QStringLiteral("Session default (%1)").arg(rotationLawTitle(law)));
}

// Handles Return and Enter for the name and the four pixel fields. Returning true ends the event
// there, so neither the field nor the dialog sees the key; other keys take the normal path.
bool RoiListEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The dialog's default button would take Return; in a field it means "take this value".
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // As the field never gets the key, its own commit does not happen and is done here:
            // the name directly, a spin box through interpretText, which emits valueChanged and so
            // reaches onGeometryChanged if the typed number is new.
            if (watched == m_roiNameEdit)
                onNameEdited();
            else if (auto *spin = qobject_cast<QSpinBox *>(watched))
                spin->interpretText();
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

// Replaces the whole set, and unsaved edits with it; the selection stays on the same row number
// where that still exists.
void RoiListEditor::setRois(const QVector<RoiDefinition> &rois)
{
    m_rois = rois;
    refreshList();
}

void RoiListEditor::addRoi(const RoiDefinition &roi)
{
    m_rois.append(roi);
    // The list is rebuilt first, because the new row has to exist before it can be selected.
    refreshList();
    m_roiList->setCurrentRow(m_rois.size() - 1);
}

int RoiListEditor::currentRow() const
{
    return m_roiList->currentRow();
}

// The row as a valid index into m_rois, or -1. The handlers go through this before they touch the
// record, since a list may have no current row.
int RoiListEditor::currentRoiRow() const
{
    const int row = m_roiList->currentRow();
    return row >= 0 && row < m_rois.size() ? row : -1;
}

// Rebuilds the list from m_rois. Signals are blocked meanwhile, or the half-built list would
// report selection and check changes to handlers that write to the record.
void RoiListEditor::refreshList()
{
    const int remembered = m_roiList->currentRow();
    m_roiList->blockSignals(true);
    m_roiList->clear();
    for (const RoiDefinition &roi : qAsConst(m_rois)) {
        auto *item = new QListWidgetItem(roi.name, m_roiList);
        item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(roi.enabled ? Qt::Checked : Qt::Unchecked);
    }
    m_roiList->blockSignals(false);
    // Selecting a row after unblocking emits currentRowChanged, which refreshes fields and
    // outlines. An empty list has no row to select, so the fields are updated directly. The clamp
    // covers both ends: with row 4 remembered and 4 ROIs left, row 3 is chosen; with no row
    // remembered, row 0.
    if (m_rois.isEmpty())
        updateEditors();
    else
        m_roiList->setCurrentRow(std::clamp(remembered, 0, int(m_rois.size()) - 1));
}

void RoiListEditor::onSelectionChanged()
{
    updateEditors();
    emit outlinesChanged(); // the current ROI turns yellow
}

void RoiListEditor::onItemChanged(QListWidgetItem *item)
{
    // The check is the user's choice; keeping it in the record lets it survive list rebuilds.
    const int row = m_roiList->row(item);
    if (row >= 0 && row < m_rois.size())
        m_rois[row].enabled = item->checkState() == Qt::Checked;
}

// Fills the fields from the current ROI. Without the flag the first setValue would run
// onGeometryChanged with the new x and the previous ROI's other values, overwriting the rectangle
// and its reference time.
void RoiListEditor::updateEditors()
{
    m_updatingEditors = true;
    const int row = currentRoiRow();
    const QSize frameSize = m_view.size();
    // Also guards the at(row) calls below, which are reached only when the row is valid. Deleting
    // needs no frame, so its button depends on the row alone.
    const bool editable = row >= 0 && !frameSize.isEmpty();
    for (QWidget *editor : std::initializer_list<QWidget *> {
             m_roiNameEdit, m_xSpin, m_ySpin, m_roiWidthSpin, m_roiHeightSpin, m_rotationCombo, m_followRotationCheck })
        editor->setEnabled(editable);
    m_deleteRoiButton->setEnabled(row >= 0);
    // The law matters only to a ROI that moves with the Sun.
    m_rotationLawCombo->setEnabled(editable && m_rois.at(row).followRotation);

    if (!editable) {
        m_roiNameEdit->clear();
    } else {
        const RoiDefinition &roi = m_rois.at(row);
        const QRect pixels = m_view.rect(roi);
        const int frameWidth = frameSize.width();
        const int frameHeight = frameSize.height();
        m_roiNameEdit->setText(roi.name);
        // The limits go before the values, because a spin box cuts a value to its current range:
        // coming from a smaller frame, a larger x would be lost. The highest position leaves room
        // for a crop of 2: 4094 on a frame 4096 wide.
        m_xSpin->setMaximum(std::max(0, frameWidth - 2));
        m_ySpin->setMaximum(std::max(0, frameHeight - 2));
        m_roiWidthSpin->setMaximum(frameWidth);
        m_roiHeightSpin->setMaximum(frameHeight);
        m_xSpin->setValue(pixels.x());
        m_ySpin->setValue(pixels.y());
        m_roiWidthSpin->setValue(pixels.width());
        m_roiHeightSpin->setValue(pixels.height());
        // An unusual stored angle shows as "None" but is kept as stored.
        m_rotationCombo->setCurrentIndex(Roi::rotationComboIndex(roi.rotation));
        m_followRotationCheck->setChecked(roi.followRotation);
        // findData returns -1 for a key the combo does not have; max turns that into row 0, and
        // the record itself stays as it was.
        m_rotationLawCombo->setCurrentIndex(
            roi.rotationLaw ? std::max(0, m_rotationLawCombo->findData(rotationLawKey(*roi.rotationLaw))) : 0);
    }
    m_updatingEditors = false;
}

// Writes the four pixel fields back to the record as fractions of the frame, after the same
// clamping as Roi::pixelRect, so that the numbers shown are those of the crop.
void RoiListEditor::onGeometryChanged()
{
    const int row = currentRoiRow();
    const QSize frameSize = m_view.size();
    if (m_updatingEditors || frameSize.isEmpty() || row < 0)
        return;
    const int frameWidth = frameSize.width();
    const int frameHeight = frameSize.height();
    const int x = std::clamp(m_xSpin->value(), 0, std::max(0, frameWidth - 2));
    const int y = std::clamp(m_ySpin->value(), 0, std::max(0, frameHeight - 2));
    // The position wins over the size: on a frame 1000 wide, x 901 leaves 99 pixels, so a width of
    // 200 becomes 99 and then 98, because sizes must be even. The subtraction cannot push it below
    // 2, as the smallest odd value here is 3.
    int w = std::max(2, std::min(m_roiWidthSpin->value(), frameWidth - x));
    int h = std::max(2, std::min(m_roiHeightSpin->value(), frameHeight - y));
    if (w % 2 != 0)
        --w;
    if (h % 2 != 0)
        --h;

    // Showing the corrected size emits valueChanged again; the flag stops this handler from
    // calling itself.
    m_updatingEditors = true;
    m_roiWidthSpin->setValue(w);
    m_roiHeightSpin->setValue(h);
    m_updatingEditors = false;

    // Division in double matters, as integers would give 0. On a frame of the same size pixelRect
    // rounds the fractions back to these pixels.
    m_rois[row].rect
        = QRectF(double(x) / frameWidth, double(y) / frameHeight, double(w) / frameWidth, double(h) / frameHeight);
    // Moved on this frame: a tracked ROI now starts from here.
    if (const SessionFrame *frame = m_view.frame())
        m_rois[row].referenceUtc = frame->actualUtc;
    emit outlinesChanged();
}

// Runs on Return and also when the field loses focus, so it has to be harmless when nothing was
// changed. A blank name becomes the default for its row, "ROI 3" for the third, and the corrected
// text goes to the list as well.
void RoiListEditor::onNameEdited()
{
    const int row = currentRoiRow();
    if (row < 0)
        return;
    QString name = m_roiNameEdit->text().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("ROI %1").arg(row + 1);
    m_rois[row].name = name;
    if (QListWidgetItem *item = m_roiList->item(row))
        item->setText(name);
}

// Takes over a name still being typed, for which editingFinished has not fired yet, so that the
// record is complete before a caller uses it.
void RoiListEditor::commitPendingName()
{
    // A disabled name edit was emptied, not edited: committing it would rename the ROI to its default.
    if (m_roiNameEdit->isEnabled())
        onNameEdited();
}

// Runs for a choice made by the user, as updateEditors sets the flag. A stored angle of 45, shown
// as "None", therefore stays 45 until another entry is picked.
void RoiListEditor::onRotationChanged(int index)
{
    const int row = currentRoiRow();
    if (m_updatingEditors || row < 0)
        return;
    m_rois[row].rotation = Roi::rotationForComboIndex(index);
}

// A time already stored is kept when tracking is switched on: the rectangle belongs to that frame,
// and a newer time would move the starting point of the track.
void RoiListEditor::onFollowRotationToggled(bool checked)
{
    const int row = currentRoiRow();
    if (m_updatingEditors || row < 0)
        return;
    RoiDefinition &roi = m_rois[row];
    roi.followRotation = checked;
    // A ROI from an older rois.json has no time of its own: it was placed where the frame now shown has it.
    if (checked && !roi.referenceUtc.isValid()) {
        if (const SessionFrame *frame = m_view.frame())
            roi.referenceUtc = frame->actualUtc;
    }
    // The law combo is enabled or disabled with this check box, which updateEditors takes care of.
    updateEditors();
    emit outlinesChanged();
}

// Row 0 clears the ROI's own law instead of storing the default one, so the ROI goes on following
// the session's choice.
void RoiListEditor::onLawChanged(int index)
{
    const int row = currentRoiRow();
    if (m_updatingEditors || row < 0)
        return;
    RotationLaw law = kDefaultRotationLaw;
    // The key is parsed only for the rows after the first; if parsing fails, the ROI falls back to
    // the default just as for row 0.
    const bool named = index > 0 && parseRotationLaw(m_rotationLawCombo->itemData(index).toString(), &law);
    RoiDefinition roi = m_rois.at(row);
    roi.rotationLaw = named ? std::optional<RotationLaw>(law) : std::nullopt;
    m_rois.replace(row, roi);
    updateEditors();
    emit outlinesChanged(); // the tracked outline moves by the new law
}

void RoiListEditor::deleteSelected()
{
    const int row = currentRoiRow();
    if (row < 0)
        return;
    // The following ROI moves up into the removed row and becomes current, or the new last one if
    // the end was removed.
    m_rois.remove(row);
    refreshList();
    // Needed for the last ROI: an emptied list changes no selection in refreshList, so nothing
    // else would clear its outline.
    emit outlinesChanged();
}

// Works on a copy and leaves the record alone. A ROI without a list item keeps its stored flag
// here, whereas applyCheckStates counts it as unchecked.
QVector<RoiDefinition> RoiListEditor::checkedRois() const
{
    QVector<RoiDefinition> checked = m_rois;
    for (int i = 0; i < checked.size(); ++i) {
        if (const QListWidgetItem *item = m_roiList->item(i))
            checked[i].enabled = item->checkState() == Qt::Checked;
    }
    return checked;
}

// Writes the checks into the record and returns the positions of the checked ROIs in m_rois, in
// rising order. The positions hold only until the set is changed.
QVector<int> RoiListEditor::applyCheckStates()
{
    QVector<int> selected;
    for (int i = 0; i < m_rois.size(); ++i) {
        const QListWidgetItem *item = m_roiList->item(i);
        m_rois[i].enabled = item && item->checkState() == Qt::Checked;
        if (m_rois.at(i).enabled)
            selected.append(i);
    }
    return selected;
}
