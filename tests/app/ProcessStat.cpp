/*
 * Splits a process's one-line kernel record into fields, which the two checks pick by position.
 */
#include "ProcessStat.h"

#include <QFile>
#include <QString>

namespace ProcessStat {

QList<QByteArray> fields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The command name may itself hold spaces or parentheses, so only the last one ends it; +2
    // skips ") ".
    const int end = line.lastIndexOf(')');
    return end > 0 ? line.mid(end + 2).split(' ') : QList<QByteArray>();
}

bool running(qint64 pid)
{
    const QList<QByteArray> stat = fields(pid);
    return !stat.isEmpty() && stat.first() != "Z";
}

QByteArray processGroup(qint64 pid)
{
    return fields(pid).value(2);
}

} // namespace ProcessStat
