// The status bar: three fixed-width panels along the bottom of the window (readiness,
// the selected image or a failure text, the progress ticker).
#pragma once

#include <QFrame>
#include <QLabel>
#include <array>
#include <string>

namespace quarnel {

class TStatusBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int PanelCount = 3;
    static constexpr std::array<int, PanelCount> PanelWidths{30, 400, 50};
    static constexpr int BarHeight = 19;

    explicit TStatusBar(QWidget* parent);

    // Panels are numbered 1 to 3, left to right.
    void SetPanelText(int panel, const std::string& utf8Text);
    std::string PanelText(int panel) const;
    QLabel* Panel(int panel) const;

private:
    std::array<QLabel*, PanelCount> panels_{};
};

} // namespace quarnel
