#include "CliArguments.h"

#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const CliParseResult parsed = parseCliArguments(QCoreApplication::arguments());
    if (parsed.status == CliParseResult::ShowHelp) {
        QTextStream(stdout) << parsed.usage;
        return 0;
    }
    if (parsed.status == CliParseResult::UsageError) {
        QTextStream(stderr) << "zel-cli: " << parsed.message << "\n\n" << parsed.usage;
        return 2;
    }
    return 0;
}
