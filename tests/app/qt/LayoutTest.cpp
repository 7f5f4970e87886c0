// The window as laid out: geometry, captions, hints, pictures and keyboard order, read
// back from the widgets.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "QtWindowHarness.h"
#include "app/qt/OperatorLog.h"
#include "app/qt/StatusBar.h"

namespace quarnel::test {
namespace {

// Starts the main window and reads its layout back from the live widgets, so a changed pixel,
// caption or flag shows up as a mismatch. GoogleTest builds a new fixture for each test and runs
// SetUp first, so every body finds a started window behind form_. That pointer refers to the
// window Start returns and is not deleted here. Apart from one panel text, the tests only read.
class Layout : public testing::Test {
protected:
    void SetUp() override { form_ = &harness_.Start(); }
    TQtWindowHarness harness_;
    TMainWindow* form_ = nullptr;
};

TEST_F(Layout, TheWindowIsFixedAtItsDesignSize)
{
    EXPECT_EQ(form_->windowTitle().toStdString(), "Загрузчик прошивок формата rom и bin");
    EXPECT_EQ(form_->size(), QSize(565, 222));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form_->minimumSize(), QSize(565, 222));
    EXPECT_EQ(form_->maximumSize(), QSize(565, 222));
    const Qt::WindowFlags flags = form_->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(form_->toolTip().isEmpty());
    const QIcon icon = form_->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // value(0) gives an invalid size for an empty list, so an icon without sizes fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(icon.availableSizes().value(0), QSize(32, 32));
}

struct Place {
    const char* name;
    QWidget* widget;
    // Geometry is relative to the parent, so a position means nothing without it.
    QWidget* parent;
    QRect geometry;
};

TEST_F(Layout, EveryControlStandsAtItsPlace)
{
    QWidget* panel = form_->Panel2;
    // The parts fill the window exactly: 468 + 97 = 565 across and 203 + 19 = 222 down. Image1 at
    // 8 inside Panel2 stands at 476 in the window. BitBtn3 starts one pixel further right but is
    // one narrower, so it ends at 89 like the other buttons.
    const Place places[] = {
        {"Memo1", form_->Memo1, form_, QRect(0, 0, 468, 203)},
        {"StatusBar1", form_->StatusBar1, form_, QRect(0, 203, 565, 19)},
        {"Panel2", form_->Panel2, form_, QRect(468, 0, 97, 203)},
        {"Image1", form_->Image1, panel, QRect(8, 8, 81, 49)},
        {"CheckBox1", form_->CheckBox1, panel, QRect(8, 64, 81, 17)},
        {"BitBtn1", form_->BitBtn1, panel, QRect(8, 88, 81, 25)},
        {"BitBtn2", form_->BitBtn2, panel, QRect(8, 116, 81, 25)},
        {"BitBtn3", form_->BitBtn3, panel, QRect(9, 144, 80, 25)},
        {"BitBtn4", form_->BitBtn4, panel, QRect(8, 172, 81, 25)},
    };
    for (const Place& place : places) {
        EXPECT_EQ(place.widget->parentWidget(), place.parent) << place.name;
        EXPECT_EQ(place.widget->geometry(), place.geometry) << place.name;
    }
    EXPECT_EQ(form_->Panel2->frameShape(), QFrame::Panel);
    EXPECT_EQ(form_->Panel2->frameShadow(), QFrame::Raised);
    EXPECT_EQ(form_->Panel2->lineWidth(), 1);
}

TEST_F(Layout, TheStatusBarHasThreePanels)
{
    const int widths[] = {30, 400, 50};
    int left = 0;
    // Panels are numbered from 1 and the widths from 0. The left edges come out as 0, 30 and 430,
    // and the last panel ends at 480 of the bar's 565.
    for (int panel = 1; panel <= 3; ++panel) {
        const QLabel* label = form_->StatusBar1->Panel(panel);
        EXPECT_EQ(label->geometry(), QRect(left, 0, widths[panel - 1], 19)) << "panel " << panel;
        // The mask drops the vertical bits, so only the horizontal alignment is compared.
        EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, panel == 1 ? Qt::AlignHCenter : Qt::AlignLeft);
        left += widths[panel - 1];
    }
    // A path is shown as text, never as markup.
    form_->StatusBar1->SetPanelText(2, "<b>C:\\fw.rom</b>");
    // A QLabel left at its default format guesses from the text and would take the tags for
    // markup.
    EXPECT_EQ(form_->StatusBar1->Panel(2)->textFormat(), Qt::PlainText);
}

TEST_F(Layout, CaptionsAndHintsAreOnTheirControls)
{
    struct Texts {
        // The common base of check boxes and push buttons, which gives one table access to the
        // text of both.
        QAbstractButton* button;
        const char* caption;
        // An empty string means that the control must have no hint.
        const char* hint;
    };
    const Texts texts[] = {
        {form_->CheckBox1, "Тест", "При отмеченном флаге прошивка не заливается в плеер"},
        {form_->BitBtn1, "Файл rom", "Выбор файла прошивки rom/bin для загрузки в плеер"},
        {form_->BitBtn2, "IP адрес", "Установка  требуемого IP. Нужны права Администратора!"},
        {form_->BitBtn3, "Справка", ""},
        {form_->BitBtn4, "Выход", ""},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(t.button->text().toStdString(), t.caption);
        EXPECT_EQ(t.button->toolTip().toStdString(), t.hint) << t.caption;
    }
    // The list's type is spelled out because the pointers are of different widget classes and none
    // could be deduced.
    for (QWidget* other : std::initializer_list<QWidget*>{form_->Memo1, form_->StatusBar1, form_->Panel2, form_->Image1})
        EXPECT_TRUE(other->toolTip().isEmpty());
    EXPECT_FALSE(form_->CheckBox1->isChecked());
}

TEST_F(Layout, TheKeyboardVisitsTheLogThenTheButtonsThenTheCheckBox)
{
    const std::vector<QWidget*> expected
        = {form_->Memo1, form_->BitBtn1, form_->BitBtn2, form_->BitBtn3, form_->BitBtn4, form_->CheckBox1};
    std::vector<QWidget*> order;
    QWidget* next = form_->Memo1;
    // The focus chain is a ring, so the step limit ends the walk even if an expected control is
    // never met.
    for (int step = 0; step < 50 && order.size() < expected.size(); ++step) {
        // The chain also holds widgets that the Tab key skips; only those that accept it count
        // towards the order.
        if (next->focusPolicy() & Qt::TabFocus)
            order.push_back(next);
        next = next->nextInFocusChain();
    }
    EXPECT_EQ(order, expected);
}

TEST_F(Layout, TheLogIsReadOnlyWrappingWithAVerticalScrollBarOnly)
{
    TOperatorLog* log = form_->Memo1;
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->frameShape(), QFrame::NoFrame);
    // Wrapping at the widget's width is what makes the missing horizontal bar harmless: long lines
    // stay readable.
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the text's width constant, so lines do not wrap anew when
    // the log outgrows the window.
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(Layout, ThePicturesAreBuiltIn)
{
    const QPixmap picture = form_->Image1->pixmap();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(80, 45));
    EXPECT_TRUE(picture.hasAlphaChannel());
    // The picture is 80 by 45 and its label 81 by 49, so it is stretched to fill the label.
    EXPECT_TRUE(form_->Image1->hasScaledContents());
    for (QPushButton* button : {form_->BitBtn1, form_->BitBtn2, form_->BitBtn3, form_->BitBtn4}) {
        const QIcon glyph = button->icon();
        ASSERT_FALSE(glyph.isNull()) << button->text().toStdString();
        const QImage enabled = glyph.pixmap(16, 16, QIcon::Normal).toImage();
        const QImage greyed = glyph.pixmap(16, 16, QIcon::Disabled).toImage();
        EXPECT_EQ(enabled.size(), QSize(16, 16));
        // A disabled button must look different from an enabled one.
        EXPECT_NE(enabled, greyed) << button->text().toStdString();
        // Rows count from the top, so row 15 of 16 is the lowest.
        EXPECT_EQ(qAlpha(enabled.pixel(0, 15)), 0) << "the bottom-left colour is see-through";
    }
}

TEST_F(Layout, TheTimerTicksOnceASecondAndStartsStopped)
{
    EXPECT_EQ(form_->Timer1->interval(), 1000);
    // Read after Start, so showing the window alone must not set the ticker going.
    EXPECT_FALSE(form_->Timer1->isActive());
}

} // namespace
} // namespace quarnel::test
