// The main window: its controls as designed, the start-up sequence, the menu
// commands and the handling of exceptions in handlers.
#include <QAbstractButton>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include "station/Ptt.h"
#include "support/WindowFixture.h"
#include "tx/TxState.h"

using testing_support::WindowFixture;

namespace {

struct ControlRow {
    const char* name;
    const char* className;
    int left, top, width, height;
    const char* caption;  // nullptr: no caption to check
    bool visible;
    bool enabled;
    int tab;  // -1: not in the focus order
};

// Every control as designed: position within its parent, size, caption, initial
// state and place in the focus order.
const ControlRow kControls[] = {
    {"Image2", "TImage", 8, 104, 521, 433, nullptr, true, true, -1},
    {"Image3", "TImage", 0, 16, 600, 81, nullptr, true, true, -1},
    {"Label3", "TLabel", 0, 0, 34, 13, "700 Hz", true, true, -1},
    {"Label5", "TLabel", 568, 0, 40, 13, "1506 Hz", true, true, -1},
    {"Label8", "TLabel", 616, 8, 72, 13, "Waterfall Sens.", true, true, -1},
    {"Label9", "TLabel", 528, 304, 48, 13, "Sent Data", true, true, -1},
    {"Label10", "TLabel", 528, 408, 61, 13, "Data to send", true, true, -1},
    {"Label11", "TLabel", 616, 56, 47, 13, "Threshold", true, true, -1},
    {"Label12", "TLabel", 528, 224, 92, 13, "Data for Beaconing", true, true, -1},
    {"Button1", "TButton", 528, 512, 75, 25, "Tx ON", true, true, 0},
    {"Button3", "TButton", 600, 512, 75, 25, "CW I/D", true, true, 1},
    {"Button9", "TButton", 672, 512, 89, 25, "Tune Up", true, true, 2},
    {"Memo4", "TMemo", 528, 424, 257, 81, nullptr, true, true, 3},
    {"Panel1", "TPanel", 248, 120, 169, 217, "", false, false, 4},
    {"TrackBar1", "TTrackBar", 616, 24, 121, 27, nullptr, true, true, 5},
    {"Panel2", "TPanel", 536, 104, 185, 13, "", true, true, 6},
    {"Memo5", "TMemo", 528, 320, 257, 81, nullptr, true, true, 7},
    {"TrackBar3", "TTrackBar", 616, 72, 121, 29, nullptr, true, true, 8},
    {"RadioGroup3", "TRadioGroup", 528, 120, 121, 65, "Speed", true, true, 9},
    {"Memo1", "TMemo", 752, 24, 33, 25, nullptr, true, true, 10},
    {"Memo2", "TMemo", 752, 72, 32, 25, nullptr, true, true, 11},
    {"Panel3", "TPanel", 656, 128, 57, 57, "TX ON", false, true, 12},
    {"Panel4", "TPanel", 720, 128, 65, 57, "Beacon ON", false, true, 13},
    {"Memo6", "TMemo", 528, 240, 257, 57, nullptr, true, true, 14},
    {"Button2", "TButton", 640, 208, 97, 25, "Beacon ON", true, true, 15},
    // Inside Panel1.
    {"Label1", "TLabel", 16, 8, 87, 13, "SETUP OPTIONS", true, true, -1},
    {"Label2", "TLabel", 16, 32, 64, 13, "Enter Callsign", true, true, -1},
    {"RadioGroup1", "TRadioGroup", 40, 88, 73, 89, "PTT Function", true, true, 0},
    {"BitBtn1", "TBitBtn", 16, 184, 65, 25, "OK", true, true, 1},
    {"BitBtn2", "TBitBtn", 96, 184, 65, 25, "Cancel", true, true, 2},
    {"Memo3", "TMemo", 32, 56, 81, 17, nullptr, true, true, 3},
    {"Label13", "TLabel", 16, 74, 140, 13, "Blanks are removed", true, true, -1},
    // Inside Panel2.
    {"Label4", "TLabel", 0, 0, 107, 13, "Mouse Pointed Freq. =", true, true, -1},
    {"Label7", "TLabel", 112, 0, 3, 13, "", true, true, -1},
    {"Label6", "TLabel", 168, 0, 13, 13, "Hz", true, true, -1},
};

QWidget* Control(TForm1& f, const std::string& name) {
    return f.findChild<QWidget*>(QString::fromStdString(name));
}

QString CaptionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
}

}  // namespace

TEST_F(WindowFixture, EveryControlIsPlacedAsDesigned) {
    TForm1& f = MakeForm(false);
    f.show();
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        QWidget* w = Control(f, row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), (std::string("vcl::") + row.className).c_str());
        EXPECT_EQ(w->x(), row.left);
        EXPECT_EQ(w->y(), row.top);
        EXPECT_EQ(w->height(), row.height);
        if (std::strcmp(row.className, "TLabel") == 0) {
            EXPECT_GE(w->width(), row.width);  // labels grow to their caption
        } else {
            EXPECT_EQ(w->width(), row.width);
        }
        if (row.caption) {
            EXPECT_EQ(CaptionOf(w).toStdString(), row.caption);
        }
        EXPECT_EQ(w->isVisibleTo(w->parentWidget()), row.visible);
        EXPECT_EQ(w->isEnabledTo(w->parentWidget()), row.enabled);
        EXPECT_EQ(vcl::TabOrderIndex(w), row.tab);
    }
    // Controls sit in the client area below the menu bar; the window is 800 x 600 outside.
    EXPECT_EQ(f.Image3->parentWidget(), f.Client);
    EXPECT_EQ(f.Client->y(), f.menuBar()->height());
    EXPECT_EQ(f.frameGeometry().size(), QSize(800, 600));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.windowTitle(), "Tamblin by Orvell");

    // Initial settings beyond position and caption.
    EXPECT_EQ(f.TrackBar1->minimum(), 1);
    EXPECT_EQ(f.TrackBar1->maximum(), 100);
    EXPECT_EQ(f.TrackBar1->Position(), 20);
    EXPECT_EQ(f.TrackBar1->tickInterval(), 1);
    EXPECT_EQ(f.TrackBar3->minimum(), 0);
    EXPECT_EQ(f.TrackBar3->maximum(), 100);
    EXPECT_EQ(f.TrackBar3->Position(), 0);
    EXPECT_EQ(f.TrackBar3->tickInterval(), 100);  // ticks at the two ends only
    ASSERT_EQ(f.RadioGroup3->Count(), 4);
    const char* speeds[] = {"Aircraft Ref. Mode", "3      Char/min", "1.5   Char/min", "0.75 Char/min"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.RadioGroup3->Item(i).toStdString(), speeds[i]);
    EXPECT_EQ(f.RadioGroup3->ItemIndex(), 1);
    ASSERT_EQ(f.RadioGroup1->Count(), 5);
    EXPECT_EQ(f.RadioGroup1->Item(4).toStdString(), "NONE");
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 4);
    for (vcl::TMemo* m : {f.Memo1, f.Memo2, f.Memo3, f.Memo4, f.Memo5, f.Memo6}) EXPECT_EQ(m->GetTextLen(), 0);
    EXPECT_EQ(f.Panel2->palette().color(QPalette::Window), QColor(0, 255, 255));
    EXPECT_EQ(f.Panel3->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(f.Panel4->palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_EQ(f.Label1->palette().color(QPalette::WindowText), QColor(255, 255, 255));

    // Menu: "File" drops down "Save Print", "Record Audio", "Play Recording…" and, after a
    // separator, "Exit"; "SetUp", "Options", "Heard" and "Help" are commands on the bar.
    QList<QAction*> bar = f.menuBar()->actions();
    ASSERT_EQ(bar.size(), 5);
    EXPECT_EQ(bar[0]->text(), "File");
    EXPECT_EQ(bar[0]->menu(), f.File1);
    ASSERT_EQ(f.File1->actions().size(), 5);
    EXPECT_EQ(f.File1->actions()[0]->text(), "Save Print");
    EXPECT_EQ(f.File1->actions()[1]->text(), "Record Audio");
    EXPECT_TRUE(f.File1->actions()[1]->isCheckable());
    EXPECT_FALSE(f.File1->actions()[1]->isChecked());
    EXPECT_EQ(f.File1->actions()[2]->text(), "Play Recording…");
    EXPECT_TRUE(f.File1->actions()[3]->isSeparator());
    EXPECT_EQ(f.File1->actions()[4], f.Exit1);
    EXPECT_EQ(f.File1->actions()[4]->text(), "Exit");
    EXPECT_EQ(bar[1], f.SetUp1);
    EXPECT_EQ(bar[1]->text(), "SetUp");
    EXPECT_EQ(bar[1]->menu(), nullptr);
    EXPECT_EQ(bar[2], f.Options1);
    EXPECT_EQ(bar[2]->text(), "Options");
    EXPECT_EQ(bar[2]->menu(), nullptr);
    EXPECT_EQ(bar[3], f.Heard1);
    EXPECT_EQ(bar[3]->text(), "Heard");
    EXPECT_EQ(bar[3]->menu(), nullptr);
    EXPECT_EQ(bar[4], f.Help1);
    EXPECT_EQ(bar[4]->text(), "Help");

    // Timers: three run from creation, the identification timer does not.
    EXPECT_TRUE(f.Timer1->Enabled());
    EXPECT_EQ(f.Timer1->Interval(), 100);
    EXPECT_TRUE(f.Timer2->Enabled());
    EXPECT_EQ(f.Timer2->Interval(), 10);
    EXPECT_TRUE(f.Timer3->Enabled());
    EXPECT_EQ(f.Timer3->Interval(), 2);
    EXPECT_FALSE(f.Timer4->Enabled());
}

TEST_F(WindowFixture, KeyboardFocusFollowsTheDesignedOrder) {
    TForm1& f = MakeForm(false);
    f.show();
    QWidget* expected[] = {f.Button1, f.Button3, f.Button9, f.Memo4, f.TrackBar1, f.Memo5,
                           f.TrackBar3, f.RadioGroup3, f.Memo1, f.Memo2, f.Memo6, f.Button2};
    // Walk the focus chain once round; radio groups pass focus to their items and
    // the hidden Setup panel's controls are skipped.
    std::vector<QWidget*> seen;
    QWidget* w = f.Button1;
    for (int steps = 0; steps < 200; ++steps, w = w->nextInFocusChain()) {
        if (!w->isVisibleTo(&f) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        for (QWidget* control : expected) {
            if (control == w || control->isAncestorOf(w)) {
                if (seen.empty() || seen.back() != control) seen.push_back(control);
                break;
            }
        }
        if (seen.size() > std::size(expected)) break;
    }
    ASSERT_GE(seen.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(seen[i]->objectName(), expected[i]->objectName()) << "position " << i;
}

TEST_F(WindowFixture, StartUpRunsOnceAndLeavesTheReceiverReady) {
    TForm1& f = MakeForm(false);
    f.show();
    ASSERT_TRUE(ProcessUntil([&] { return f.StartedUp(); }, 2000));
    const rx::RxState& r = rx::Rx();
    EXPECT_EQ(r.WaterfallSrcRect, (platform::Rect{0, 1, 600, 81}));
    EXPECT_EQ(r.WaterfallDstRect, (platform::Rect{0, 0, 600, 80}));
    EXPECT_EQ(r.HellSrcRect, (platform::Rect{2, 0, 521, 432}));
    EXPECT_EQ(r.HellDstRect, (platform::Rect{0, 0, 519, 432}));
    EXPECT_EQ(r.HellRow, 27);
    EXPECT_TRUE(r.CaptureRunning);
    EXPECT_FALSE(r.FirstSetUp);
    EXPECT_EQ(r.SampleRate, 11025);
    EXPECT_EQ(r.GreyPalette[255], 0xFFFFFFu);
    EXPECT_FLOAT_EQ(r.CursorFrequency, 1000.0f);
    EXPECT_EQ(tx::Tx().EdgeRamp[99], 1.0f);
    EXPECT_EQ(f.Memo1->Text(), "20");
    EXPECT_EQ(f.Memo2->Text(), "0");
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_FALSE(f.Button3->isEnabled());
    EXPECT_FALSE(f.Button9->isEnabled());

    // No settings file: one warning, the defaults, "NONE" chosen, no port opened.
    auto noFile = [&] {
        int n = 0;
        for (auto& [caption, text] : warnings.boxes)
            if (text.rfind("No Configuration File !", 0) == 0) ++n;
        return n;
    };
    EXPECT_EQ(noFile(), 1);
    EXPECT_STREQ(station::Station().settings.PortName, "NONE");
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 4);
    EXPECT_TRUE(serial.events.empty());

    // Activation again (the user comes back to the window) runs nothing.
    size_t boxes = warnings.boxes.size();
    rx::Rx().HellRow = 5;
    f.FormActivate();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&f, &activate);
    EXPECT_EQ(warnings.boxes.size(), boxes);
    EXPECT_EQ(rx::Rx().HellRow, 5);
}

TEST_F(WindowFixture, StartUpOpensTheConfiguredPortWithLinesOff) {
    WriteFile("HOLVRANE.INI", "G4ABC COM2 COM2");
    MakeForm();
    EXPECT_STREQ(station::Station().settings.Callsign, "G4ABC");
    ASSERT_FALSE(serial.events.empty());
    EXPECT_EQ(serial.events.front(), "open COM2");
    EXPECT_TRUE(serial.isOpen);
    EXPECT_FALSE(serial.lines);
}

TEST_F(WindowFixture, AnExceptionInAHandlerIsShownAndTheProgramGoesOn) {
    TForm1& f = MakeForm();
    // A directory where the settings file should be makes the write fail.
    std::filesystem::create_directory("HOLVRANE.INI");
    f.SetUp1Click();
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_FALSE(exceptions[0].empty());
    EXPECT_FALSE(f.Panel1->isVisible());  // the handler ran up to the write
    // Later handlers still run.
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    EXPECT_EQ(f.Button2->Caption(), "Beacon OFF");
    EXPECT_EQ(tx::Tx().BeaconOn, 1);
}

TEST_F(WindowFixture, HelpOpensThePageInTheWorkingFolderElseTheSourceTreesOne) {
    TForm1& f = MakeForm();
    // The test program is not installed: no share/tamblin beside it.
    f.Help1->trigger();
    WriteFile("tamblin.htm", "<html></html>");
    f.Help1->trigger();
    ASSERT_EQ(helpOpened.size(), 2u);
    EXPECT_EQ(std::filesystem::path(helpOpened[0]), std::filesystem::path(TAMBLIN_SOURCE_DIR) / "tamblin.htm");
    EXPECT_EQ(std::filesystem::path(helpOpened[1]), std::filesystem::current_path() / "tamblin.htm");
}

TEST_F(WindowFixture, ExitClosesTheWindowAndReleasesTheKeyingPort) {
    WriteFile("HOLVRANE.INI", "G4ABC COM1 COM1");
    TForm1& f = MakeForm();
    f.show();
    station::PttOn();
    ASSERT_TRUE(serial.lines);
    f.Exit1->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(serial.lines);
    EXPECT_FALSE(serial.isOpen);
}

namespace {

// Block b of a keyed 1000 Hz tone over noise whose level changes from block to
// block, so that every waterfall row and print column differs from the last.
std::vector<int16_t> ToneBlock(int b) {
    std::vector<int16_t> v(rx::kBlockSamples);
    uint32_t seed = 12345u + static_cast<uint32_t>(b);
    for (int k = 0; k < rx::kBlockSamples; ++k) {
        seed = seed * 1103515245u + 12345u;
        const double noise = static_cast<int>((seed >> 16) % 2001) - 1000;
        const bool key = ((b * 4096 + k) / 2048) % 3 != 0;
        const double tone = key ? 6000.0 * std::sin(2 * M_PI * 1000.0 * k / 11025.0) : 0.0;
        v[static_cast<size_t>(k)] = static_cast<int16_t>(tone + noise * (1 + b % 4));
    }
    return v;
}

}  // namespace

// No timer polls for the capture pump or the analysis: a buffer filled on the
// audio thread wakes the window, which moves it into the ring and analyses it.
TEST_F(WindowFixture, AFilledBufferWakesThePumpAndTheAnalysis) {
    TForm1& f = MakeForm(false);
    f.show();
    ASSERT_TRUE(ProcessUntil([&] { return f.StartedUp(); }, 2000));
    const rx::RxState& r = rx::Rx();
    const std::vector<int16_t> block = ToneBlock(0);
    std::thread audio([&] { capture.Feed(block.data(), static_cast<int>(block.size())); });
    audio.join();
    EXPECT_EQ(r.CaptureWrite, 0u) << "the completion routine itself moves nothing";
    ASSERT_TRUE(ProcessUntil([&] { return r.CaptureRead == 1; }, 2000));
    EXPECT_EQ(r.CaptureWrite, 1u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), r.CaptureRing[0]));
    EXPECT_EQ(f.Image3->Pixel(223, 80), 0xFFFF00u) << "the new row carries the cursor marker";

    // Blocks that arrived while the analysis was stopped (transmitting) are
    // analysed as soon as it is enabled again, without waiting for more input.
    f.Timer1->SetEnabled(false);
    const std::vector<int16_t> next = ToneBlock(1);
    capture.Feed(next.data(), static_cast<int>(next.size()));
    ASSERT_TRUE(ProcessUntil([&] { return r.CaptureWrite == 2; }, 2000));
    EXPECT_EQ(r.CaptureRead, 1u);
    f.Timer1->SetEnabled(true);
    EXPECT_TRUE(ProcessUntil([&] { return r.CaptureRead == 2; }, 2000));
}

// Only what changes is repainted, and scrolls move what is shown: after rows,
// print columns and a print scroll the screen still shows exactly what the two
// images hold.
TEST_F(WindowFixture, TheScreenShowsWhatTheImagesHold) {
    TForm1& f = MakeForm(false);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(ProcessUntil([&] { return f.StartedUp(); }, 2000));
    const rx::RxState& r = rx::Rx();
    // Nine ticks of four steps: 36 print steps, past the scroll after the 28th.
    // Blocks come in pairs, so that a tick also scrolls rows not yet shown.
    for (int b = 0; b < 9; ++b) {
        const std::vector<int16_t> block = ToneBlock(b);
        capture.Feed(block.data(), static_cast<int>(block.size()));
        if (b % 2 == 0) {
            ASSERT_TRUE(ProcessUntil([&] { return r.CaptureRead == static_cast<uint32_t>(b + 1); }, 2000));
        }
    }
    ASSERT_TRUE(ProcessUntil([&] { return r.CaptureRead == 9; }, 2000));
    for (vcl::TImage* image : {f.Image3, f.Image2}) {
        SCOPED_TRACE(image->objectName().toStdString());
        const QImage held = image->ToImage().convertToFormat(QImage::Format_RGB32);
        QImage shown;
        // Repaints are coalesced into the next event-loop passes.
        ProcessUntil(
            [&] {
                const QPoint at = image->mapTo(&f, QPoint(0, 0));
                shown = f.screen()
                            ->grabWindow(f.winId(), at.x(), at.y(), image->width(), image->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
                return shown == held;
            },
            1000);
        ASSERT_EQ(shown.size(), held.size());
        // Column 520 of the print lies under the controls to its right.
        int wrong = 0, compared = 0;
        for (int y = 0; y < held.height(); ++y)
            for (int x = 0; x < held.width(); ++x) {
                if (f.childAt(image->mapTo(&f, QPoint(x, y))) != image) continue;
                ++compared;
                wrong += shown.pixel(x, y) != held.pixel(x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(compared, held.width() * held.height() * 9 / 10);
    }
    // The pictures are not blank: the comparison would hold for white images too.
    for (vcl::TImage* image : {f.Image3, f.Image2}) {
        const QImage held = image->ToImage();
        std::set<QRgb> colours;
        for (int y = 0; y < held.height(); ++y)
            for (int x = 0; x < held.width(); ++x) colours.insert(held.pixel(x, y));
        EXPECT_GT(colours.size(), 20u) << image->objectName().toStdString();
    }
}
