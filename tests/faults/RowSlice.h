#pragma once

#include <QString>
#include <QStringList>
#include <QtTest>

// ZEL_TEST_SLICE="k/n" keeps rows k, k + n, k + 2n, ... (k from 1), so CTest runs the matrix as n
// programs side by side; without it every row runs.
class RowSlice {
public:
    // Stands for the QTestData of a row: a row outside the slice swallows its values.
    class Row {
    public:
        explicit Row(QTestData *row)
            : data(row)
        {
        }
        template <typename T> Row &operator<<(const T &value)
        {
            if (data)
                *data << value;
            return *this;
        }

    private:
        QTestData *data;
    };

    static bool parse(const QString &text, int *slice, int *slices)
    {
        const QStringList parts = text.split(QLatin1Char('/'));
        bool sliceOk = false;
        bool slicesOk = false;
        if (parts.size() == 2) {
            *slice = parts.at(0).toInt(&sliceOk);
            *slices = parts.at(1).toInt(&slicesOk);
        }
        return sliceOk && slicesOk && *slices >= 1 && *slice >= 1 && *slice <= *slices;
    }

    RowSlice()
    {
        const QString text = qEnvironmentVariable("ZEL_TEST_SLICE");
        if (!text.isEmpty() && !parse(text, &slice, &slices)) {
            slice = 1;
            slices = 1;
        }
    }

    Row newRow(const char *tag)
    {
        const bool kept = next++ % slices == slice - 1;
        return Row(kept ? &QTest::newRow(tag) : nullptr);
    }

private:
    int slice = 1;
    int slices = 1;
    int next = 0;
};
