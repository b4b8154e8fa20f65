// The station remembers itself: the receive controls and the beacon text are
// saved in tamblin.conf at exit and restored after the start-up sequence; a
// damaged file leaves the fresh station's defaults.
#include <QTest>
#include <fstream>
#include <sstream>

#include "rx/Cursor.h"
#include "station/Config.h"
#include "support/WindowFixture.h"

using testing_support::WindowFixture;

namespace {

class StationMemory : public WindowFixture {
protected:
    // Ends the run as File/Exit does and starts a fresh program in the same folder.
    TForm1& Restart() {
        form->Exit1->trigger();
        form.reset();
        rx::ResetRxState();
        tx::ResetTxState();
        station::ResetStationState();
        return MakeForm();
    }

    // The window as a fresh station starts: "3 Char/min", sliders 20 and 0, cursor at 1000 Hz.
    static void ExpectDefaults(TForm1& f) {
        EXPECT_EQ(f.RadioGroup3->ItemIndex(), 1);
        EXPECT_EQ(rx::Rx().FftSize, 4096);
        EXPECT_EQ(f.TrackBar1->Position(), 20);
        EXPECT_EQ(f.TrackBar3->Position(), 0);
        EXPECT_EQ(rx::Rx().CursorFrequency, 1000.0f);
        EXPECT_EQ(f.Memo6->GetTextLen(), 0);
    }
};

}  // namespace

TEST_F(StationMemory, SpeedSlidersCursorAndBeaconTextComeBackAfterARestart) {
    TForm1& f = MakeForm();
    ExpectDefaults(f);
    QTest::mouseClick(f.RadioGroup3->Buttons()[3], Qt::LeftButton);
    f.TrackBar1->setValue(55);
    f.TrackBar3->setValue(30);
    QTest::mouseClick(f.Image3, Qt::LeftButton, {}, QPoint(123, 40));
    f.Memo6->setFocus();
    TypeInto(f.Memo6, "cq de g4abc\npse k");
    const float gain = rx::Rx().Gain;
    const float cursor = rx::Rx().CursorFrequency;
    ASSERT_NE(cursor, 1000.0f);

    TForm1& g = Restart();
    EXPECT_EQ(g.RadioGroup3->ItemIndex(), 3);
    EXPECT_EQ(rx::Rx().FftSize, 16384);  // "0.75 Char/min" in force, not only shown
    EXPECT_EQ(g.TrackBar1->Position(), 55);
    EXPECT_EQ(g.Memo1->Text(), "55");
    EXPECT_EQ(rx::Rx().Gain, gain);
    EXPECT_EQ(g.TrackBar3->Position(), 30);
    EXPECT_EQ(rx::Rx().Threshold, 30.0f);
    EXPECT_EQ(rx::Rx().CursorFrequency, cursor);
    EXPECT_EQ(g.Memo6->Text(), "CQ DE G4ABC\nPSE K");

    std::stringstream file;
    file << std::ifstream("tamblin.conf").rdbuf();
    for (const char* line : {"[receive]", "speed=3", "sensitivity=55", "threshold=30", "cursor_x=123", "[beacon]"})
        EXPECT_NE(file.str().find(line), std::string::npos) << line << " in\n" << file.str();

    // A second run that changes nothing keeps it all, the cursor included.
    TForm1& h = Restart();
    EXPECT_EQ(h.RadioGroup3->ItemIndex(), 3);
    EXPECT_EQ(rx::Rx().CursorFrequency, cursor);
    EXPECT_EQ(h.Memo6->Text(), "CQ DE G4ABC\nPSE K");
}

TEST_F(StationMemory, AFreshStationStartsAsDesignedAndLeavesNoCursorBehind) {
    ExpectDefaults(MakeForm());
    TForm1& g = Restart();
    ExpectDefaults(g);
    std::stringstream file;
    file << std::ifstream("tamblin.conf").rdbuf();
    EXPECT_EQ(file.str().find("cursor_x"), std::string::npos) << file.str();
}

struct Damage {
    const char* name;
    const char* text;  // nullptr: a directory in place of the file
};

const Damage kDamage[] = {
    {"garbage", "\x01\x7f\xfe garbage\n[receive\nspeed=0\n\xff\xff"},
    {"values out of range", "[receive]\nspeed=4\nsensitivity=0\nthreshold=101\ncursor_x=600\n"},
    {"values that are not numbers", "[receive]\nspeed=fast\nsensitivity=1e3\nthreshold=\ncursor_x=0x10\n"},
    {"a directory", nullptr},
};

TEST_F(StationMemory, ADamagedFileLeavesTheDefaultsAndIsReported) {
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.name);
        std::filesystem::remove_all("tamblin.conf");
        if (d.text)
            WriteFile("tamblin.conf", d.text);
        else
            std::filesystem::create_directory("tamblin.conf");
        ::testing::internal::CaptureStderr();
        TForm1& f = MakeForm();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("tamblin.conf"), std::string::npos);
        EXPECT_TRUE(f.StartedUp());
        ExpectDefaults(f);
        EXPECT_TRUE(exceptions.empty());
        // The exit still ends cleanly; a directory stays a directory.
        f.Exit1->trigger();
        EXPECT_EQ(std::filesystem::is_directory("tamblin.conf"), d.text == nullptr);
        form.reset();
        rx::ResetRxState();
        tx::ResetTxState();
        station::ResetStationState();
    }
}

TEST_F(StationMemory, AWindowClosedBeforeItStartedKeepsTheSavedState) {
    const std::string saved = "[receive]\nspeed=0\nsensitivity=77\n";
    WriteFile("tamblin.conf", saved);
    TForm1& f = MakeForm(false);
    f.Exit1->trigger();
    EXPECT_EQ(ReadFile("tamblin.conf"), saved);
}

TEST_F(StationMemory, SettingsGoToTheChosenFolderOnlyAndItIsMadeOnFirstWrite) {
    station::ChooseConfigFolder("station");  // as --config-dir station
    ASSERT_FALSE(std::filesystem::exists("station"));
    TForm1& f = MakeForm();
    ASSERT_EQ(warnings.boxes.size(), 1u);  // no HOLVRANE.INI there yet
    f.SetUp1->trigger();
    TypeInto(f.Memo3, "G4ABC");
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(ReadFile("station/HOLVRANE.INI"), "G4ABC NONE NONE");
    f.Exit1->trigger();
    EXPECT_TRUE(std::filesystem::is_regular_file("station/tamblin.conf"));
    EXPECT_FALSE(std::filesystem::exists("HOLVRANE.INI"));
    EXPECT_FALSE(std::filesystem::exists("tamblin.conf"));
}
