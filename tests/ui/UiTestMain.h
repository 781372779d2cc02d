#pragma once

#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// A main for window tests: the native settings store ("Kavoline"/"Zel") lives in a temporary folder set
// before the first QSettings exists, so no test ever reads or writes the user's own store.
#define ZEL_UI_TEST_MAIN(TestClass)                                                                                    \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QTemporaryDir configHome;                                                                                      \
        if (!configHome.isValid())                                                                                     \
            return 2;                                                                                                  \
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));                                              \
        QApplication app(argc, argv);                                                                                  \
        app.setQuitOnLastWindowClosed(false);                                                                          \
        QCoreApplication::setOrganizationName(QStringLiteral("Kavoline"));                                             \
        QCoreApplication::setApplicationName(QStringLiteral("Zel"));                                                   \
        if (!QSettings(QStringLiteral("Kavoline"), QStringLiteral("Zel")).fileName().startsWith(configHome.path())) {  \
            std::fprintf(stderr, "native settings store is not isolated\n");                                           \
            return 3;                                                                                                  \
        }                                                                                                              \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
