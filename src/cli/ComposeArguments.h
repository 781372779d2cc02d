#pragma once

#include "cli/CliArguments.h"

#include <QString>
#include <QStringList>

// The arguments of "zel-cli compose" and the --compose value of "zel-cli acquire".

// commandArguments: the program name, then what follows the command word.
CliParseResult parseComposeArguments(const QStringList &commandArguments);
QString composeUsage();

// "grid", "grid:RxC", "overlay:SID,SID[,SID]:OPACITY[,...]"; false with the reason otherwise.
bool parseComposeChoice(const QString &text, ComposeOptions *options, QString *error);
