#pragma once

#include <QByteArray>
#include <QList>

// What /proc says of a process, for the checks that programs end with Zel.
namespace ProcessStat {
// The fields of /proc/PID/stat after the command name; empty when there is no such process.
QList<QByteArray> fields(qint64 pid);
// Gone, or a zombie nobody reaps: either way it runs no more.
bool running(qint64 pid);
QByteArray processGroup(qint64 pid);
} // namespace ProcessStat
