#pragma once

#include "annotation/SolarRotation.h"

// The events settings of sys/zel.ini, read afresh at each call like every other setting.

// "events/queryStepMinutes": minutes between two queries of an interval, 1 to 1440 (default 30).
// One query sees the events active at one instant, so events shorter than the step can be missed.
int eventQueryStepMinutes();
// "events/marginMinutes": minutes an interval made from an event starts before it and ends after it,
// 0 to 1440 (default 30).
int eventMarginMinutes();

constexpr int kDefaultEventQueryStepMinutes = 30;
constexpr int kDefaultEventMarginMinutes = 30;

// "events_last.json" in the folder of sys/zel.ini: the last listing, where an event is looked up by its id.
QString lastEventListingPath();

// The law that moves event positions between two queries: "tracking/rotationLaw", as for tracked regions.
RotationLaw eventRotationLaw();
