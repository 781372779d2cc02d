#pragma once

#include "compose/ComposeOptions.h"

#include <QGroupBox>
#include <QVector>

class QComboBox;
class QLabel;
class QSpinBox;

// The "Combined video" choice: none, a side-by-side grid (automatic or a given layout) or a registered
// overlay with the opacity of the layers over the base, and what a missing frame shows. The Video tab
// keeps its choice in the native settings store; the Tools dialog uses its own.
class CombinedVideoBox : public QGroupBox {
    Q_OBJECT

public:
    // settingsGroup: where the choice is kept in the native store; empty keeps nothing.
    explicit CombinedVideoBox(const QString &settingsGroup, QWidget *parent = nullptr);

    bool isWanted() const; // not "None"
    ComposeKind kind() const;
    // The options for these datasources in order (an overlay takes the first three, the first the base).
    ComposeOptions options(const QVector<int> &sourceIds) const;
    // Why these datasources cannot make the chosen video; empty when they can.
    QString refusal(int sourceCount) const;

    QComboBox *kindCombo() const { return m_kind; }
    QComboBox *layoutCombo() const { return m_layout; }
    QSpinBox *opacitySpin() const { return m_opacity; }
    QComboBox *missingCombo() const { return m_missing; }

private:
    void updateEnabled();
    void load();
    void save() const;

    QString m_group;
    QComboBox *m_kind = nullptr;
    QComboBox *m_layout = nullptr;
    QSpinBox *m_opacity = nullptr;
    QComboBox *m_missing = nullptr;
    QLabel *m_hint = nullptr;
};
