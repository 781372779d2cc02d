/*
 * Feeds a flat, read-only table with one row per session entry, handed over as a whole by
 * setEntries(). Each timeline image is loaded and scaled once at that point, so painting and
 * scrolling through data() read no files. The entries and the thumbnails are two lists that share
 * the row number, and they are replaced together inside one model reset.
 */
#include "ui/SessionLibraryModel.h"

#include "acquisition/SessionRecords.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QImage>

SessionLibraryModel::SessionLibraryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void SessionLibraryModel::setEntries(const QVector<SessionLibraryEntry> &entries)
{
    beginResetModel();
    rows = entries;
    thumbnails.clear();
    for (const SessionLibraryEntry &entry : qAsConst(rows)) {
        QImage image;
        // A missing or unloadable timeline leaves the image null, and a null pixmap is still
        // appended: skipping it would shift the pictures of all later rows.
        if (!entry.timelineFile.isEmpty() && image.load(entry.timelineFile))
            image = image.scaledToWidth(THUMBNAIL_WIDTH, Qt::SmoothTransformation);
        thumbnails.append(QPixmap::fromImage(image));
    }
    endResetModel();
}

int SessionLibraryModel::rowOf(const QString &directory) const
{
    // Evens out relative paths and trailing slashes, so "/out/s1/" finds "/out/s1". The comparison
    // is then exact, including case.
    const QString wanted = QDir(directory).absolutePath();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).directory == wanted)
            return i;
    }
    return -1;
}

int SessionLibraryModel::rowCount(const QModelIndex &parent) const
{
    // Table cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : rows.size();
}

int SessionLibraryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SessionLibraryModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid or out-of-range indexes, so the at() calls below need no checks of their
    // own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const SessionLibraryEntry &entry = rows.at(index.row());
    if (role == DirectoryRole)
        return entry.directory;
    if (role == Qt::ToolTipRole) {
        QString tip = QDir::toNativeSeparators(entry.directory);
        // The full list, one datasource per line, as the cell may be too narrow for it. An entry's
        // error text is added below the tip in every column.
        if (index.column() == DatasourcesColumn)
            tip = entry.datasources.join(QLatin1Char('\n'));
        return entry.error.isEmpty() ? tip : QStringLiteral("%1\n%2").arg(tip, entry.error);
    }
    if (role == Qt::DecorationRole && index.column() == TimelineColumn) {
        const QPixmap &thumbnail = thumbnails.at(index.row());
        return thumbnail.isNull() ? QVariant() : QVariant(thumbnail);
    }
    // Completed is green and unreadable red; any other status, such as a stopped session, gets
    // amber.
    if (role == Qt::ForegroundRole && index.column() == StatusColumn) {
        if (entry.status == QLatin1String("completed"))
            return QBrush(QColor(0x6a, 0xc4, 0x6a));
        if (entry.status == QLatin1String("unreadable"))
            return QBrush(QColor(0xe0, 0x60, 0x60));
        return QBrush(QColor(0xe0, 0xa0, 0x40));
    }
    // Relies on the column order: columns placed from FramesColumn on are right-aligned as
    // figures.
    if (role == Qt::TextAlignmentRole && index.column() >= FramesColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case TimelineColumn:
        // The text stands in for a missing picture; a row with a thumbnail shows no text.
        return thumbnails.at(index.row()).isNull() ? tr("no timeline") : QString();
    case SessionColumn:
        return entry.name;
    case IntervalColumn:
        // Start and end go on two lines; only the start is tested, and without a valid one the
        // cell shows a dash.
        return entry.startUtc.isValid() ? QStringLiteral("%1\n%2").arg(utcText(entry.startUtc), utcText(entry.endUtc))
                                        : QStringLiteral("-");
    case DatasourcesColumn:
        return entry.datasources.join(QStringLiteral(", "));
    case StatusColumn:
        return entry.status;
    case FramesColumn:
        return QStringLiteral("%1 / %2").arg(entry.acceptedFrames).arg(entry.plannedFrames);
    case GapsColumn:
        return entry.gaps;
    case DiskColumn:
        return diskSizeText(entry.diskBytes);
    default:
        return QVariant();
    }
}

QVariant SessionLibraryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles keep the base class's answers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimelineColumn:
        return tr("Timeline");
    case SessionColumn:
        return tr("Session");
    case IntervalColumn:
        return tr("Interval (UTC)");
    case DatasourcesColumn:
        return tr("Datasources");
    case StatusColumn:
        return tr("Status");
    case FramesColumn:
        return tr("Frames");
    case GapsColumn:
        return tr("Gaps");
    case DiskColumn:
        return tr("Disk");
    default:
        return QVariant();
    }
}
