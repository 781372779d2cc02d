#pragma once

#include <QStringList>

class SessionProgress;

// The closing lines zel-cli prints after a session, whatever the verbosity: one per datasource with its state and
// counts, then the totals with this run's pace.
QStringList progressSummaryLines(const SessionProgress &progress);
