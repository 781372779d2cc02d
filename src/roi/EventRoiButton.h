#pragma once

#include "roi/RoiDefinition.h"

#include <QPushButton>
#include <QString>

#include <functional>

class QMenu;
struct SessionSource;

// "ROI on this region" of the ROI tool: a menu of the session's regions (and flares), from its events.json
// or else the last listing; choosing one makes an ROI centred on it at the datasource's first frame.
class EventRoiButton : public QPushButton {
    Q_OBJECT

public:
    using SessionOf = std::function<QString()>;
    using SourceOf = std::function<const SessionSource *()>;
    EventRoiButton(const SessionOf &sessionDirectory, const SourceOf &currentSource, QWidget *parent);

    // Makes the ROI of the event with this id; false with *error when it cannot.
    bool chooseEvent(const QString &eventId, QString *error);

signals:
    void roiMade(const RoiDefinition &roi);
    void problem(const QString &text);

private:
    void fillMenu();

    SessionOf sessionDirectory;
    SourceOf currentSource;
    QMenu *eventMenu;
};
