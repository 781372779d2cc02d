#pragma once

#include <QSpinBox>

#include <optional>

// A spin box that tells when it went back from a typed number outside its range: QSpinBox alone puts
// the old value back without a word, and a typed cadence of 0 silently became 60 again.
class BoundedSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit BoundedSpinBox(QWidget *parent = nullptr);

signals:
    // The number typed, refused; the box keeps value().
    void outOfRange(qlonglong typed);

protected:
    void fixup(QString &input) const override;

private:
    void reportRefused();

    // Seen during fixup, which is const, and reported once the edit is finished.
    mutable std::optional<qlonglong> refused;
};
