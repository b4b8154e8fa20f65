// The Setup panel: what OK writes to the settings file, what it reads back and
// what it does to the keying port; Cancel changing nothing.
#include <QTest>

#include "support/WindowFixture.h"

using testing_support::WindowFixture;

namespace {

class SetupPanel : public WindowFixture {
protected:
    // Opens the panel, replaces the callsign box's text as typed, chooses an item, presses OK.
    void SetUpAndOk(TForm1& f, const QString& typed, int item) {
        f.SetUp1->trigger();
        EXPECT_TRUE(f.Panel1->isVisibleTo(&f));
        f.Memo3->selectAll();
        QTest::keyClick(f.Memo3, Qt::Key_Delete);
        TypeInto(f.Memo3, typed);
        f.RadioGroup1->SetItemIndex(item);
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        EXPECT_FALSE(f.Panel1->isVisibleTo(&f));
        EXPECT_FALSE(f.Panel1->isEnabled());
    }
};

struct OkCase {
    const char* name;
    const char* typed;  // "\n" is the Enter key
    int item;
    const char* file;
    const char* callsign;
    const char* port;
};

const OkCase kOkCases[] = {
    {"empty box", "", 1, "NOCALL  COM2 COM2", "NOCALL", "COM2"},
    {"blanks only", "   ", 0, "NOCALL  COM1 COM1", "NOCALL", "COM1"},
    {"lower case kept", "g4abc", 4, "g4abc NONE NONE", "g4abc", "NONE"},
    // Blanks and line breaks are removed, so the port always reads back as chosen.
    {"portable", "G4ABC /P", 0, "G4ABC/P COM1 COM1", "G4ABC/P", "COM1"},
    {"two words", "G4ABC COM3", 4, "G4ABCCOM3 NONE NONE", "G4ABCCOM3", "NONE"},
    {"line break", "G4ABC\n", 2, "G4ABC COM3 COM3", "G4ABC", "COM3"},
};

}  // namespace

TEST_F(SetupPanel, OkWritesTheBoxAndThePortAndReadsThemBack) {
    for (const OkCase& c : kOkCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("HOLVRANE.INI");
        TForm1& f = MakeForm();
        SetUpAndOk(f, c.typed, c.item);
        EXPECT_EQ(ReadFile("HOLVRANE.INI"), c.file);
        EXPECT_STREQ(station::Station().settings.Callsign, c.callsign);
        EXPECT_STREQ(station::Station().settings.PortName, c.port);
        form.reset();
        station::ResetStationState();
    }
}

TEST_F(SetupPanel, OkWithTheCaretInsideTheCallsignStillWritesAllOfIt) {
    WriteFile("HOLVRANE.INI", "G4ABC NONE NONE");
    TForm1& f = MakeForm();
    f.SetUp1->trigger();
    EXPECT_EQ(f.Memo3->Text(), "G4ABC");
    f.Memo3->SetSelStart(1);
    f.Memo3->SetSelLength(2);
    f.RadioGroup1->SetItemIndex(3);
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(ReadFile("HOLVRANE.INI"), "G4ABC COM4 COM4");
}

TEST_F(SetupPanel, CancelChangesNothing) {
    WriteFile("HOLVRANE.INI", "G4ABC COM2 COM2");
    TForm1& f = MakeForm();
    serial.events.clear();
    f.SetUp1->trigger();
    EXPECT_EQ(f.Memo3->Text(), "G4ABC");
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 1);
    QTest::keyClicks(f.Memo3, "XYZ");
    f.RadioGroup1->SetItemIndex(3);
    QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
    EXPECT_FALSE(f.Panel1->isVisibleTo(&f));
    EXPECT_EQ(ReadFile("HOLVRANE.INI"), "G4ABC COM2 COM2");
    EXPECT_STREQ(station::Station().settings.Callsign, "G4ABC");
    EXPECT_STREQ(station::Station().settings.PortName, "COM2");
    EXPECT_TRUE(serial.events.empty());
    // Reopened, the panel shows what is in force.
    f.SetUp1->trigger();
    EXPECT_EQ(f.Memo3->Text(), "G4ABC");
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 1);
}

TEST_F(SetupPanel, OkReopensTheKeyingPortWithItsLinesOff) {
    WriteFile("HOLVRANE.INI", "G4ABC COM1 COM1");
    TForm1& f = MakeForm();
    ASSERT_TRUE(serial.isOpen);
    serial.events.clear();
    for (int i = 0; i < 2; ++i) {
        SetUpAndOk(f, "G4ABC", 0);
        EXPECT_TRUE(serial.isOpen);
        EXPECT_FALSE(serial.lines);
    }
    EXPECT_EQ(serial.events, (std::vector<std::string>{"off", "close", "open COM1", "off", "close", "open COM1"}));
}

TEST_F(SetupPanel, ChoosingNoneClosesAnOpenPort) {
    WriteFile("HOLVRANE.INI", "G4ABC COM1 COM1");
    TForm1& f = MakeForm();
    ASSERT_TRUE(serial.isOpen);
    SetUpAndOk(f, "G4ABC", 4);
    EXPECT_FALSE(serial.isOpen);
    // A transmission now keys nothing.
    serial.events.clear();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_TRUE(serial.events.empty());
}

TEST_F(SetupPanel, APortThatCannotBeOpenedIsReportedAndNothingIsKeyed) {
    WriteFile("HOLVRANE.INI", "G4ABC COM1 COM1");
    TForm1& f = MakeForm();
    serial.failOpen = true;
    SetUpAndOk(f, "G4ABC", 2);
    ASSERT_FALSE(warnings.boxes.empty());
    EXPECT_EQ(warnings.boxes.back(), (std::pair<std::string, std::string>{"Orvell Quorrel Program",
                                                                          "Cannot open COM Port"}));
    EXPECT_FALSE(serial.isOpen);
    EXPECT_STREQ(station::Station().settings.PortName, "COM3");
}
