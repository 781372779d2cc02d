/*
 * Finds widgets and tree items for window tests, reads the log view and edits the native settings
 * store. The two store functions open the same store and sync it before they return, so settings
 * opened afterwards see the change.
 */
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVariant>

// Small lookups shared by the window tests.
namespace WindowTest {

template <typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("missing child %s", name);
    return found;
}

// The first leaf with this sourceId, in tree order.
inline QTreeWidgetItem *itemById(QTreeWidget *tree, int sourceId)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // An item without an id would convert to 0, so the validity check keeps it from matching
        // sourceId 0.
        if ((*it)->data(0, Qt::UserRole).isValid() && (*it)->data(0, Qt::UserRole).toInt() == sourceId)
            return *it;
    }
    return nullptr;
}

// Log lines without their "[HH:mm:ss] " stamp.
inline QStringList logLines(QObject *window)
{
    QStringList lines;
    const QStringList raw = child<QPlainTextEdit>(window, "log")->toPlainText().split('\n', Qt::SkipEmptyParts);
    // The stamp, as in "[08:00:12] ", takes 11 characters with its trailing space.
    for (const QString &line : raw)
        lines << line.mid(11);
    return lines;
}

inline void setNative(const QString &key, const QVariant &value)
{
    QSettings store(QStringLiteral("Kavoline"), QStringLiteral("Zel"));
    store.setValue(key, value);
    store.sync();
}

inline void clearNativeStore()
{
    QSettings store(QStringLiteral("Kavoline"), QStringLiteral("Zel"));
    store.clear();
    store.sync();
}

} // namespace WindowTest
