#pragma once

#include <QWidget>

class QLabel;
class QTreeWidget;
class SessionProgress;

// The acquisition's progress per datasource as a table (state, lookups done with a bar, accepted, skipped and
// failed frames, videos), and the pace and time left in a line of its own that the window places beside the
// State line. Both stay hidden until the first session reports and keep the last figures afterwards.
class SessionProgressView : public QWidget {
    Q_OBJECT

public:
    // paceLabel: where the pace goes; the view fills it and shows it with the table.
    explicit SessionProgressView(QLabel *paceLabel, QWidget *parent = nullptr);

    void showProgress(const SessionProgress &progress);

    // "93.0 frames/min, about 7 s left + 2 videos" while it runs, "12 / 12 looked up, 12 accepted, 0 failed in
    // 8 s (95.4 frames/min)" once it has ended.
    static QString paceText(const SessionProgress &progress);

private:
    void fitHeight();

    QLabel *paceLabel = nullptr;
    QTreeWidget *table = nullptr;
};
