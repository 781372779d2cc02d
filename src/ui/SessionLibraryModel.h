#pragma once

#include "acquisition/SessionLibrary.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QVector>

// The sessions of the library as table rows, newest first, each with a thumbnail of its timeline.
class SessionLibraryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        TimelineColumn = 0,
        SessionColumn,
        IntervalColumn,
        DatasourcesColumn,
        StatusColumn,
        FramesColumn,
        GapsColumn,
        DiskColumn,
        ColumnCount,
    };
    // The session folder of a row (absolute), under Qt::UserRole.
    static constexpr int DirectoryRole = Qt::UserRole;

    explicit SessionLibraryModel(QObject *parent = nullptr);

    void setEntries(const QVector<SessionLibraryEntry> &entries);
    const QVector<SessionLibraryEntry> &entries() const { return rows; }
    // The row of a session folder; -1 when it is not listed.
    int rowOf(const QString &directory) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static constexpr int THUMBNAIL_WIDTH = 200;

private:
    QVector<SessionLibraryEntry> rows;
    QVector<QPixmap> thumbnails; // null where the session has no timeline
};
