#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the event loop. The handler
// only writes the signal number into a pipe (async-signal-safe); a second
// signal while the first is being handled ends the process the default way.
class SignalNotifier : public QObject {
    Q_OBJECT

public:
    explicit SignalNotifier(QObject *parent);
    ~SignalNotifier() override;

    bool isInstalled() const;
    // True once a signal arrived, even before the event loop has seen it.
    static bool signalArrived();

signals:
    void signalReceived(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *notifier = nullptr;
};
