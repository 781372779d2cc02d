#pragma once

#include <QWidget>

class QCheckBox;

// "Mark events" of the Video tab: the active solar events drawn on every timestamped frame. Kept in the
// native settings store ("video/markEvents").
class MarkEventsOption : public QWidget {
    Q_OBJECT

public:
    explicit MarkEventsOption(QWidget *parent);

    bool isChecked() const;
    void setChecked(bool checked);
    QCheckBox *checkBox() const { return check; }

private:
    QCheckBox *check;
};
