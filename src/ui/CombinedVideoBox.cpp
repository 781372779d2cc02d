/*
 * Holds the user's choice in four widgets and turns it into ComposeOptions on request. The combo
 * boxes carry stable keys as item data next to the translated labels; reading, saving and
 * restoring all go through these keys, so the interface language does not matter to the store.
 * Callers are expected to ask isWanted() and refusal() before options(), which does not check the
 * number of datasources itself. After construction, a change in one of the widgets is saved at
 * once.
 */
#include "ui/CombinedVideoBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>

namespace {

QSettings nativeStore()
{
    // QSettings cannot be copied; returning the temporary directly lets it be built in the
    // caller's variable, so keep this a single return expression.
    return QSettings(QStringLiteral("Kavoline"), QStringLiteral("Zel"));
}

} // namespace

CombinedVideoBox::CombinedVideoBox(const QString &settingsGroup, QWidget *parent)
    : QGroupBox(tr("Combined video"), parent)
    , m_group(settingsGroup)
{
    setObjectName(QStringLiteral("combinedVideoBox"));
    auto *form = new QFormLayout(this);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("combinedKindCombo"));
    // The empty key is what marks "no video": isWanted() tests for it, so no other kind may have
    // an empty key.
    m_kind->addItem(tr("None"), QString());
    m_kind->addItem(tr("Side-by-side grid"), composeKindKey(ComposeKind::Grid));
    m_kind->addItem(tr("Registered overlay"), composeKindKey(ComposeKind::Overlay));
    m_kind->setToolTip(tr("One more video of all the datasources together, made from the original frames at the "
                          "end: side by side, or laid over the first one registered by disk centre and radius."));
    m_layout = new QComboBox(this);
    m_layout->setObjectName(QStringLiteral("combinedLayoutCombo"));
    m_layout->addItem(tr("Automatic"), QString());
    // Each text serves twice: "2x3" is the key given to parseGridLayout() and, with the x spaced
    // out, the label "2 x 3".
    for (const char *layout : { "1x2", "1x3", "2x2", "2x3" })
        m_layout->addItem(
            QString::fromLatin1(layout).replace(QLatin1Char('x'), QStringLiteral(" x ")), QString::fromLatin1(layout));
    m_layout->setToolTip(tr("Rows x columns of the grid; automatic: 1 x 2, 1 x 3, 2 x 2 or 2 x 3 by the number of "
                            "datasources."));
    m_opacity = new QSpinBox(this);
    m_opacity->setObjectName(QStringLiteral("combinedOpacitySpin"));
    m_opacity->setRange(5, 100);
    m_opacity->setSingleStep(5);
    m_opacity->setValue(40);
    m_opacity->setSuffix(QStringLiteral(" %"));
    m_opacity->setToolTip(tr("Opacity of the layers over the base (the first datasource) in the overlay."));
    m_missing = new QComboBox(this);
    m_missing->setObjectName(QStringLiteral("combinedMissingCombo"));
    m_missing->addItem(tr("Last frame dimmed"), missingFrameStyleKey(MissingFrameStyle::Dim));
    m_missing->addItem(tr("Dark panel"), missingFrameStyleKey(MissingFrameStyle::Dark));
    m_missing->setToolTip(tr("What a datasource shows when it has no frame within its tolerance; either way it is "
                             "marked \"no frame within N s\"."));
    m_hint = new QLabel(tr("Overlay: the first datasource is the base, up to two more go over it."), this);
    m_hint->setObjectName(QStringLiteral("combinedHint"));
    m_hint->setWordWrap(true);
    form->addRow(tr("Kind:"), m_kind);
    form->addRow(tr("Layout:"), m_layout);
    form->addRow(tr("Layer opacity:"), m_opacity);
    form->addRow(tr("Missing frame:"), m_missing);
    form->addRow(m_hint);
    // Loading comes before the connections below, so restoring the stored values does not write
    // them back one by one while the others are still at their defaults. For the same reason
    // updateEnabled() has to be called by hand here.
    load();
    updateEnabled();
    connect(m_kind, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        updateEnabled();
        save();
    });
    connect(m_layout, qOverload<int>(&QComboBox::currentIndexChanged), this, &CombinedVideoBox::save);
    connect(m_opacity, qOverload<int>(&QSpinBox::valueChanged), this, &CombinedVideoBox::save);
    connect(m_missing, qOverload<int>(&QComboBox::currentIndexChanged), this, &CombinedVideoBox::save);
}

bool CombinedVideoBox::isWanted() const
{
    return !m_kind->currentData().toString().isEmpty();
}

ComposeKind CombinedVideoBox::kind() const
{
    // Grid is the starting value for a key that names no kind, as with "None"; the result only
    // means something when isWanted() is true.
    ComposeKind kind = ComposeKind::Grid;
    parseComposeKind(m_kind->currentData().toString(), &kind);
    return kind;
}

ComposeOptions CombinedVideoBox::options(const QVector<int> &sourceIds) const
{
    ComposeOptions options;
    options.kind = kind();
    parseMissingFrameStyle(m_missing->currentData().toString(), &options.missing);
    if (options.kind == ComposeKind::Grid) {
        options.gridSources = sourceIds;
        QString error;
        const QString layout = m_layout->currentData().toString();
        // With the automatic entry options.layout keeps its default; only a chosen layout is
        // parsed into it.
        if (!layout.isEmpty())
            parseGridLayout(layout, &options.layout, &error);
        return options;
    }
    // The base is always opaque and the layers over it share one opacity: sources 7, 9, 11 at 40 %
    // give 7 with 1.0, then 9 and 11 with 0.4. Sources past the limit are dropped silently, so
    // refusal() is where the user learns of them.
    for (int i = 0; i < sourceIds.size() && i < kMaxOverlayLayers; ++i)
        options.layers.append({ sourceIds.at(i), i == 0 ? 1.0 : m_opacity->value() / 100.0 });
    return options;
}

QString CombinedVideoBox::refusal(int sourceCount) const
{
    if (!isWanted())
        return QString();
    if (sourceCount < 2)
        return tr("A combined video needs at least two datasources.");
    if (kind() == ComposeKind::Grid) {
        GridLayout layout = automaticGridLayout(sourceCount);
        QString error;
        const QString given = m_layout->currentData().toString();
        if (!given.isEmpty())
            parseGridLayout(given, &layout, &error);
        // A chosen layout can be too small although the count itself is allowed: "1x2" has 2
        // cells, so 3 datasources are refused. The panel limit is tested separately and holds
        // whatever the layout is.
        if (sourceCount > kMaxGridPanels || layout.cells() < sourceCount)
            return tr("The grid %1 has %2 panels for %3 datasources.")
                .arg(gridLayoutText(layout))
                .arg(layout.cells())
                .arg(sourceCount);
    } else if (sourceCount > kMaxOverlayLayers) {
        return tr("An overlay takes two or three datasources; %1 are chosen.").arg(sourceCount);
    }
    return QString();
}

void CombinedVideoBox::updateEnabled()
{
    const bool wanted = isWanted();
    const bool grid = wanted && kind() == ComposeKind::Grid;
    m_layout->setEnabled(grid);
    m_opacity->setEnabled(wanted && !grid);
    m_missing->setEnabled(wanted);
    m_hint->setVisible(wanted && !grid);
}

void CombinedVideoBox::load()
{
    if (m_group.isEmpty())
        return;
    const QSettings store = nativeStore();
    auto select = [](QComboBox *combo, const QString &key) {
        // findData() gives -1 for a key that is not in the list, such as an unknown stored one;
        // the combo then keeps its current entry.
        const int index = combo->findData(key);
        if (index >= 0)
            combo->setCurrentIndex(index);
    };
    select(m_kind, store.value(m_group + QStringLiteral("/kind")).toString());
    select(m_layout, store.value(m_group + QStringLiteral("/layout")).toString());
    select(m_missing, store.value(m_group + QStringLiteral("/missing"), QStringLiteral("dim")).toString());
    // The spin box clamps what it is given to 5 to 100, so a stored 250 becomes 100 and text that
    // is no number, read as 0, becomes 5.
    m_opacity->setValue(store.value(m_group + QStringLiteral("/opacityPercent"), 40).toInt());
}

void CombinedVideoBox::save() const
{
    if (m_group.isEmpty())
        return;
    QSettings store = nativeStore();
    store.setValue(m_group + QStringLiteral("/kind"), m_kind->currentData().toString());
    store.setValue(m_group + QStringLiteral("/layout"), m_layout->currentData().toString());
    store.setValue(m_group + QStringLiteral("/missing"), m_missing->currentData().toString());
    store.setValue(m_group + QStringLiteral("/opacityPercent"), m_opacity->value());
}
