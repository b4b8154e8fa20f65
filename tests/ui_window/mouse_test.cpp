// The receive controls worked with real mouse events: the waterfall's readout
// and click, the threshold slider and the speed group with the print it resizes.
#include <QTest>
#include <QStyleOptionSlider>
#include <QStyle>

#include "rx/Cursor.h"
#include "support/WindowFixture.h"

using testing_support::WindowFixture;

namespace {

class MouseTest : public WindowFixture {
protected:
    TForm1& Start() {
        TForm1& f = MakeForm(false);
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        EXPECT_TRUE(ProcessUntil([&] { return f.StartedUp(); }, 2000));
        return f;
    }
};

// "" when the two pictures agree pixel by pixel, else where they first differ.
std::string FirstDifference(const QImage& shown, const QImage& expected) {
    if (shown.size() != expected.size())
        return "size " + std::to_string(shown.width()) + "x" + std::to_string(shown.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if ((shown.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

}  // namespace

TEST_F(MouseTest, PointingAtTheWaterfallShowsTheFrequencyAndAReleaseTunesThere) {
    TForm1& f = Start();
    const struct {
        int x;
        const char* readout;
        int column;
    } cases[] = {{0, " 700.195", 1}, {190, " 955.902", 190}, {300, "1103.943", 301}, {599, "1506.344", 600}};
    for (const auto& c : cases) {
        QTest::mouseMove(f.Image3, QPoint(c.x, 40));
        EXPECT_EQ(f.Label7->text().toStdString(), c.readout) << c.x;
        EXPECT_TRUE(f.Panel2->isVisible()) << c.x;
        // Over the window's own background the readout goes.
        QTest::mouseMove(f.Client, QPoint(700, 560));
        EXPECT_FALSE(f.Panel2->isVisible()) << c.x;

        QTest::mouseClick(f.Image3, Qt::LeftButton, {}, QPoint(c.x, 40));
        EXPECT_EQ(rx::Rx().CursorFrequency, rx::FrequencyAtX(c.x)) << c.x;
        EXPECT_EQ(rx::Rx().CursorColumn, c.column) << c.x;
        EXPECT_EQ(rx::Rx().PrintColumn, c.x) << c.x;
    }
    // Any button tunes.
    QTest::mouseClick(f.Image3, Qt::RightButton, {}, QPoint(100, 10));
    EXPECT_EQ(rx::Rx().CursorColumn, 101);
}

TEST_F(MouseTest, ThresholdSliderSetsTheThresholdAndShowsIt) {
    TForm1& f = Start();
    // A click on the groove right of the handle moves it one step.
    QStyleOptionSlider opt;
    opt.initFrom(f.TrackBar3);
    opt.orientation = Qt::Horizontal;
    opt.minimum = f.TrackBar3->minimum();
    opt.maximum = f.TrackBar3->maximum();
    opt.sliderPosition = f.TrackBar3->Position();
    opt.tickPosition = f.TrackBar3->tickPosition();
    const QRect groove = f.TrackBar3->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, f.TrackBar3);
    QTest::mouseClick(f.TrackBar3, Qt::LeftButton, {}, QPoint(groove.right() - 2, groove.center().y()));
    ASSERT_EQ(f.TrackBar3->Position(), 1);
    EXPECT_EQ(rx::Rx().Threshold, 1.0f);
    EXPECT_EQ(f.Memo2->Text(), "1");
    EXPECT_TRUE(f.Memo4->hasFocus());
}

// The print keeps its 433 rows when "Aircraft Ref. Mode" shows only the top 56:
// going back shows bands 1 to 6 as they were.
TEST_F(MouseTest, AircraftModeShowsTheTopBandAndKeepsTheOthers) {
    TForm1& f = Start();
    for (int y = 0; y < 433; ++y)
        for (int x = 0; x < 521; x += 7) f.Image2->SetPixel(x, y, static_cast<platform::Colour>(y * 0x010203));
    const QImage before = f.Image2->ToImage();

    QTest::mouseClick(f.RadioGroup3->Buttons()[0], Qt::LeftButton);
    ASSERT_EQ(f.RadioGroup3->ItemIndex(), 0);
    EXPECT_EQ(f.Image2->height(), 56);
    EXPECT_EQ(FirstDifference(f.Image2->grab().toImage(), before.copy(0, 0, 521, 56)), "");

    QTest::mouseClick(f.RadioGroup3->Buttons()[1], Qt::LeftButton);
    ASSERT_EQ(f.RadioGroup3->ItemIndex(), 1);
    EXPECT_EQ(f.Image2->height(), 433);
    EXPECT_EQ(FirstDifference(f.Image2->ToImage(), before), "");
    EXPECT_EQ(FirstDifference(f.Image2->grab().toImage(), before), "");
}
