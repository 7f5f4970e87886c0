/*
 * Lays out a row of labels as sunken panels and gives access to them by a number that starts at 1.
 */
#include "app/qt/StatusBar.h"

namespace quarnel {

TStatusBar::TStatusBar(QWidget* parent)
    : QFrame(parent)
{
    setFixedHeight(BarHeight);
    int left = 0;
    for (int i = 0; i < PanelCount; ++i) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setLineWidth(1);
        panel->setAlignment((i == 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        panel->setGeometry(left, 0, PanelWidths[i], BarHeight);
        // Long paths are cut at the panel's edge rather than widening it.
        panel->setMinimumWidth(0);
        panel->setIndent(2);
        // Keeps a text that looks like markup from being rendered as rich text.
        panel->setTextFormat(Qt::PlainText);
        panels_[i] = panel;
        // The left edges come to 0, 30 and 430, and the row ends at 480.
        left += PanelWidths[i];
    }
}

QLabel* TStatusBar::Panel(int panel) const
{
    // Number 1 is index 0. A 0 wraps to a huge index, so at() throws for it as for 4.
    return panels_.at(static_cast<size_t>(panel - 1));
}

void TStatusBar::SetPanelText(int panel, const std::string& utf8Text)
{
    Panel(panel)->setText(QString::fromStdString(utf8Text));
}

std::string TStatusBar::PanelText(int panel) const
{
    return Panel(panel)->text().toStdString();
}

} // namespace quarnel
