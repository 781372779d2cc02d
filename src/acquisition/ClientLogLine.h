#pragma once

#include "app/LogLine.h"

#include <QString>

// A line the Helioviewer client logs, with its severity: the client writes its warnings with the
// "WARNING" prefix, everything else it logs is a curl command line.
LogLine clientLogLine(const QString &text);
