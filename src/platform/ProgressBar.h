#pragma once

#include <QProgressBar>

// A progress bar that keeps the value it was given, also one outside its range, and shows
// it clamped to the range (a value past the maximum shows a full bar).
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    double Value() const { return value_; }
    void SetValue(double value);
    int Maximum() const { return maximum(); }
    void SetMaximum(int maximum);

private:
    void Show();

    double value_ = 0.0;
};
