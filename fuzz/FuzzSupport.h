#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: say which one and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, #condition,              \
                qPrintable(QString(what)));                                                                            \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace ZelFuzz {

// The input as a byte array that does not copy it.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
}

// A QApplication on the offscreen platform, for targets that build widgets.
void ensureGuiApplication(int *argc, char ***argv);

// One private scratch folder per fuzzer process, removed at exit.
QString scratchDirectory();

// Replaces the file with exactly these bytes.
void writeFile(const QString &path, const QByteArray &content);

} // namespace ZelFuzz
