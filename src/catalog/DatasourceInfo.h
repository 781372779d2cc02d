#pragma once

#include <QJsonObject>
#include <QString>
#include <Qt>

// Item data roles of a catalog leaf in column 0 of the tree. Groups carry none of them.
enum DatasourceRole : int {
    SourceIdRole = Qt::UserRole,
    NicknameRole = Qt::UserRole + 1,
    CatalogPathRole = Qt::UserRole + 2,
    LeafJsonRole = Qt::UserRole + 3,
    UniqueFramesRole = Qt::UserRole + 4,
    MedianSecondsRole = Qt::UserRole + 5,
    MinSecondsRole = Qt::UserRole + 6,
    MaxSecondsRole = Qt::UserRole + 7,
};

// What one selectable datasource (a catalog leaf) carries.
struct DatasourceInfo {
    int sourceId = 0;
    QString key; // the leaf's own key in its group
    QString nickname; // "nickname", or the key when that is missing or not a string
    QString path; // catalog keys from the root joined with "/"
    QJsonObject leaf; // the leaf object as Helioviewer sent it

    static DatasourceInfo fromLeaf(const QString &key, const QJsonObject &leaf, const QString &path);

    QString startText() const;
    QString endText() const;
    QString displayText() const;
    QString buildToolTip() const;
};

// A catalog object is a selectable datasource exactly when it has a "sourceId" member.
bool isCatalogLeaf(const QJsonObject &object);

QString leafDisplayText(const QString &key, const QString &nickname, int sourceId);
QString leafBuildToolTip(const QString &path, const QString &startText, const QString &endText);
