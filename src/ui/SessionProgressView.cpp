/*
 * Shows a SessionProgress snapshot as a table with one row per datasource and writes the pace line
 * into a label that the caller supplies. The constructor builds an empty table and hides
 * everything; showProgress then fills table and label from the snapshot, shows them and refits the
 * height. Rows and their bars are created only when the number of datasources changes, so repeated
 * calls update them in place.
 */
#include "ui/SessionProgressView.h"

#include "acquisition/SessionProgress.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order must match the header labels set in the constructor. The alignment loop in
// showProgress also relies on AcceptedColumn to VideosColumn being adjacent.
enum Column { SourceColumn, StateColumn, LookupsColumn, AcceptedColumn, SkippedColumn, FailedColumn, VideosColumn };

// A few datasources show whole; more scroll inside the table rather than push the log off a small screen.
constexpr int visibleRows = 3;

} // namespace

SessionProgressView::SessionProgressView(QLabel *pace, QWidget *parent)
    : QWidget(parent)
    , paceLabel(pace)
{
    setObjectName(QStringLiteral("sessionProgressView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table = new QTreeWidget(this);
    table->setObjectName(QStringLiteral("progressTable"));
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHeaderLabels(
        { tr("Datasource"), tr("State"), tr("Lookups"), tr("Accepted"), tr("Skipped"), tr("Failed"), tr("Videos") });
    table->headerItem()->setToolTip(
        SkippedColumn, tr("Rejected for their time, or duplicates of a frame already taken."));
    table->headerItem()->setToolTip(
        FailedColumn, tr("Lookup or download errors and corrupt images; File > Sessions... can retry them."));
    // Spare width goes to the lookups column, where the bar can use it, instead of to the last
    // column.
    table->header()->setStretchLastSection(false);
    table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->header()->setSectionResizeMode(LookupsColumn, QHeaderView::Stretch);
    layout->addWidget(table);
    // The label may be null; the view then shows the table alone.
    if (paceLabel) {
        paceLabel->setToolTip(tr("Frames a minute count every finished lookup, accepted or not, over the latest 50 "
                                 "of this run; the time left follows that pace, and the videos' once one is made."));
        paceLabel->hide();
    }
    hide();
}

QString SessionProgressView::paceText(const SessionProgress &progress)
{
    // Without a plan there are no totals to print, so the text names just the phase, or the early
    // end.
    if (!progress.planKnown())
        return progress.isFinished() ? tr("stopped before the plan was made") : tr("measuring the archives");
    if (!progress.isFinished())
        return progress.paceText();
    QString text = tr("%1 / %2 looked up, %3 accepted, %4 failed")
                       .arg(progress.finishedLookups())
                       .arg(progress.plannedLookups())
                       .arg(progress.acceptedFrames())
                       .arg(progress.failedLookups());
    // Adding 500 before dividing by 1000 rounds to the nearest second: 7600 ms becomes 8 s, 7400
    // ms becomes 7 s. A run without lookups of its own gets no duration.
    if (progress.lookupsThisRun() > 0)
        text += tr(" in %1").arg(SessionProgress::durationText((progress.lookupMilliseconds() + 500) / 1000));
    const double rate = progress.framesPerMinute();
    if (rate > 0.0)
        text += tr(" (%1 frames/min)").arg(rate, 0, 'f', 1);
    return text;
}

void SessionProgressView::showProgress(const SessionProgress &progress)
{
    const QVector<SessionProgress::Row> rows = progress.rows();
    // Comparing the counts is enough: the loop below rewrites the texts, id and bar of each row,
    // so other datasources in the same number can reuse the items. What is set once per item, its
    // alignment and its bar, belongs in this block.
    if (table->topLevelItemCount() != rows.size()) {
        table->clear();
        for (int i = 0; i < rows.size(); ++i) {
            auto *item = new QTreeWidgetItem(table);
            for (int column = AcceptedColumn; column <= VideosColumn; ++column)
                item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
            auto *bar = new QProgressBar(table);
            bar->setObjectName(QStringLiteral("lookupsBar"));
            // The item must already be in the tree, which its constructor saw to. The tree owns
            // the bar from here on and deletes it with the row.
            table->setItemWidget(item, LookupsColumn, bar);
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        const SessionProgress::Row &row = rows.at(i);
        QTreeWidgetItem *item = table->topLevelItem(i);
        item->setText(SourceColumn, row.nickname);
        item->setData(SourceColumn, Qt::UserRole, row.sourceId);
        item->setText(StateColumn, SessionProgress::stateName(row.state));
        item->setText(AcceptedColumn, QString::number(row.accepted));
        item->setText(SkippedColumn, QString::number(row.skipped));
        item->setText(FailedColumn, QString::number(row.failed));
        // A negative count stands for no known number of videos and shows as a dash.
        item->setText(VideosColumn,
            row.videos < 0 ? QStringLiteral("-") : QStringLiteral("%1 / %2").arg(row.videosMade).arg(row.videos));
        auto *bar = qobject_cast<QProgressBar *>(table->itemWidget(item, LookupsColumn));
        if (!bar)
            continue;
        // At least 1, because a QProgressBar with the range 0 to 0 turns into a busy indicator.
        // With 12 planned and 5 finished the bar runs to 12 and stands at 5; with 0 planned it
        // runs to 1 and reads "0 / 0".
        const int range = std::max(row.planned, 1);
        bar->setRange(0, range);
        // QProgressBar ignores a value outside its range, so the count is capped; the text below
        // still gives the real one. A negative plan leaves the bar empty.
        bar->setValue(row.planned < 0 ? 0 : std::min(row.finished, range));
        bar->setFormat(
            row.planned < 0 ? tr("not planned yet") : QStringLiteral("%1 / %2").arg(row.finished).arg(row.planned));
    }
    if (paceLabel) {
        paceLabel->setText(paceText(progress));
        paceLabel->show();
    }
    show();
    fitHeight();
}

// The first row stands for all of them, as the table has uniform row heights. In an empty table
// sizeHintForRow gives -1, and the height of the font decides instead.
void SessionProgressView::fitHeight()
{
    // The bars in the rows want more height than a line of text.
    int rowHeight = std::max(table->sizeHintForRow(0), table->fontMetrics().height() + 6);
    if (table->topLevelItemCount() > 0) {
        if (QWidget *bar = table->itemWidget(table->topLevelItem(0), LookupsColumn))
            rowHeight = std::max(rowHeight, bar->minimumSizeHint().height());
    }
    // An empty table keeps room for one row. With a header of 24, rows of 20, a frame of 1 and
    // five datasources the height is 24 + 3 * 20 + 2 = 86.
    const int shown = std::clamp(table->topLevelItemCount(), 1, visibleRows);
    table->setFixedHeight(table->header()->sizeHint().height() + shown * rowHeight + 2 * table->frameWidth());
}
