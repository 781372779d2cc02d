#pragma once

#include <QByteArray>
#include <QString>

class QSocketNotifier;

// A pseudo-terminal for a child's standard error: the child writes to slavePath() (QProcess's
// setStandardErrorFile), the test reads what a terminal would have shown from the master side, drained
// on the event loop so that the child never blocks on a full terminal.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Opens the pair with the given width; false with errno's text in *error.
    bool open(int columns, QString *error);
    QString slavePath() const { return m_slavePath; }
    // Everything read so far, after draining what is waiting.
    QByteArray output();

private:
    void drain();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QByteArray m_output;
    QSocketNotifier *m_notifier = nullptr;
};
