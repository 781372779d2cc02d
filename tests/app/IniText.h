#pragma once

#include <QByteArray>
#include <QStringList>

// Reads an INI file as the text a user sees, to check what start-up wrote and
// in which order, independently of QSettings.
namespace IniText {

// Every "group/key=value" line of the text, in file order.
QStringList entries(const QByteArray &text);
// Only the "group/key" part of entries(), in file order.
QStringList keys(const QByteArray &text);
QByteArray readFile(const QString &path);

// The thirteen start-up settings with their defaults, in their documented order.
QStringList defaultEntries();
QStringList defaultKeys();

} // namespace IniText
