// Transmitting from the window: Tx ON/OFF, Tune, CW I/D and the beacon switch,
// with in-memory sound devices and a serial port that records its lines.
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextCursor>
#include <algorithm>

#include "station/Ptt.h"
#include "support/WindowFixture.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

using testing_support::WindowFixture;

namespace {

class TransmitWindow : public WindowFixture {
protected:
    TForm1& Start(const std::string& settings = "G4ABC NONE NONE") {
        WriteFile("HOLVRANE.INI", settings);
        TForm1& f = MakeForm(false);
        f.show();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        EXPECT_TRUE(ProcessUntil([&] { return f.StartedUp(); }, 2000));
        return f;
    }

    // One played buffer and the pump's refill of it, as the timers would do it.
    void PlayAndRefill(TForm1& f) {
        ASSERT_TRUE(playback.PlayOne());
        f.Timer2Timer();
    }

    size_t IndexOf(const std::string& event) {
        auto it = std::find_if(events.begin(), events.end(),
                               [&](const std::string& e) { return e.rfind(event, 0) == 0; });
        return it == events.end() ? events.size() : static_cast<size_t>(it - events.begin());
    }
};

struct ControlState {
    const char* button1;
    bool panel3, captureOpen, playbackOpen, timer1, timer2, timer3, button3, button9, setUp, speedGroup;
};

void ExpectState(TForm1& f, const platform::MemoryCapture& capture, const platform::MemoryPlayback& playback,
                 const ControlState& s) {
    EXPECT_EQ(f.Button1->Caption(), s.button1);
    EXPECT_EQ(f.Panel3->isVisible(), s.panel3);
    EXPECT_EQ(capture.isOpen, s.captureOpen);
    EXPECT_EQ(playback.isOpen, s.playbackOpen);
    EXPECT_EQ(f.Timer1->Enabled(), s.timer1);
    EXPECT_EQ(f.Timer2->Enabled(), s.timer2);
    EXPECT_EQ(f.Timer3->Enabled(), s.timer3);
    EXPECT_EQ(f.Button3->isEnabled(), s.button3);
    EXPECT_EQ(f.Button9->isEnabled(), s.button9);
    EXPECT_EQ(f.SetUp1->isEnabled(), s.setUp);
    EXPECT_EQ(f.Options1->isEnabled(), s.setUp);
    EXPECT_EQ(f.RadioGroup3->isVisible(), s.speedGroup);
}

}  // namespace

TEST_F(TransmitWindow, TxOnAndOffSwitchControlsTimersDevicesAndKeying) {
    TForm1& f = Start("G4ABC COM1 COM1");
    const ControlState receiveFirst{"Tx ON", false, true, false, true, true, true, false, false, true, true};
    const ControlState transmit{"Tx OFF", true, false, true, false, true, false, true, true, false, false};
    const ControlState receive{"Tx ON", false, true, false, true, false, true, false, false, true, true};
    {
        SCOPED_TRACE("after start-up");
        ExpectState(f, capture, playback, receiveFirst);
        EXPECT_FALSE(serial.lines);
    }
    events.clear();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    {
        SCOPED_TRACE("Tx ON");
        ExpectState(f, capture, playback, transmit);
        EXPECT_TRUE(serial.lines);
        EXPECT_EQ(tx::Tx().TxActive, 1);
        // Capture is closed before playback opens; keying comes last.
        EXPECT_LT(IndexOf("capture close"), IndexOf("playback open"));
        EXPECT_LT(IndexOf("playback open"), IndexOf("ptt on"));
        EXPECT_EQ(events.back(), "ptt on");
    }
    events.clear();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    {
        SCOPED_TRACE("Tx OFF");
        ExpectState(f, capture, playback, receive);
        EXPECT_FALSE(serial.lines);
        EXPECT_EQ(tx::Tx().TxActive, 0);
        // Released before the sound devices are touched.
        EXPECT_EQ(events.front(), "ptt off");
        EXPECT_LT(IndexOf("playback close"), IndexOf("capture open"));
    }
}

// The output stream dying mid-transmission ends it as Tx OFF does: released
// first, then the warning, over a window back in receive.
TEST_F(TransmitWindow, PlaybackDeathEndsTheTransmissionBeforeItsWarning) {
    TForm1& f = Start("G4ABC COM1 COM1");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    ASSERT_TRUE(serial.lines);
    bool keyedAtBox = true;
    std::string captionAtBox;
    auto previous = platform::SetWarningHandler([&](const std::string&, const std::string& text) {
        events.push_back("box " + text);
        keyedAtBox = serial.lines;
        captionAtBox = f.Button1->Caption().c_str();
    });
    events.clear();
    playback.streamFailed = true;
    f.Timer2Timer();
    platform::SetWarningHandler(previous);
    EXPECT_EQ(events.front(), "ptt off");
    EXPECT_EQ(events.back(), "box Audio Output Device Stopped");
    EXPECT_FALSE(keyedAtBox);
    EXPECT_EQ(captionAtBox, "Tx ON");
    const ControlState receive{"Tx ON", false, true, false, true, false, true, false, false, true, true};
    ExpectState(f, capture, playback, receive);
}

// Setup OK pressed while transmitting (the panel was open at Tx ON): the old
// port is released before it closes and the new one carries the keying on.
TEST_F(TransmitWindow, SetupOkWhileKeyedMovesTheKeyingToTheNewPort) {
    TForm1& f = Start("G4ABC COM1 COM1");
    f.SetUp1->trigger();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    ASSERT_TRUE(serial.lines);
    serial.events.clear();
    f.RadioGroup1->SetItemIndex(1);
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(serial.events, (std::vector<std::string>{"off", "close", "open COM2", "on"}));
    EXPECT_TRUE(serial.lines);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_FALSE(serial.lines);
}

TEST_F(TransmitWindow, WithNoPortConfiguredNothingIsKeyed) {
    TForm1& f = Start("G4ABC NONE NONE");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_TRUE(serial.events.empty());
    EXPECT_TRUE(warnings.boxes.empty());
}

TEST_F(TransmitWindow, EveryTransmitSideClickLeavesTheFocusInTheSendBox) {
    TForm1& f = Start();
    vcl::TButton* clicks[] = {f.Button1, f.Button9, f.Button9, f.Button3, f.Button2, f.Button2, f.Button1};
    for (vcl::TButton* b : clicks) {
        SCOPED_TRACE(b->objectName().toStdString() + " " + b->Caption());
        b->setFocus();
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), f.Memo4);
    }
    // The sliders hand the focus back as well.
    f.TrackBar1->setFocus();
    f.TrackBar1->setValue(33);
    EXPECT_EQ(QApplication::focusWidget(), f.Memo4);
    EXPECT_EQ(f.Memo1->Text(), "33");
}

TEST_F(TransmitWindow, TypedTextGoesOutOneCharacterAtATimeAndTxOffDiscardsTheRest) {
    TForm1& f = Start();
    f.Memo4->setFocus();
    TypeInto(f.Memo4, "hi\nyo");
    ASSERT_EQ(f.Memo4->Text(), "HI\nYO");  // typed letters become capitals
    QTest::mouseClick(f.Button1, Qt::LeftButton);

    // Two silent buffers are primed; the first refill is silence too and takes "H".
    PlayAndRefill(f);
    EXPECT_EQ(f.Memo5->Text(), "H");
    EXPECT_EQ(f.Memo4->Text(), "I\nYO");
    EXPECT_EQ(tx::Backlog(), 6u * 7 * 4096);  // "H" is six columns
    // The next character waits until the backlog has fallen to six blocks.
    while (f.Memo5->Text() == "H") PlayAndRefill(f);
    EXPECT_EQ(f.Memo5->Text(), "HI");
    EXPECT_EQ(tx::Backlog(), 24576u + 4 * 7 * 4096);  // "I" is four columns
    // The line break moves on its own and adds no samples.
    uint32_t beforeBreak = tx::Tx().TxWrite;
    while (f.Memo5->Text() == "HI") PlayAndRefill(f);
    EXPECT_EQ(f.Memo5->Text(), "HI\n");
    EXPECT_EQ(tx::Tx().TxWrite, beforeBreak);
    EXPECT_EQ(tx::Backlog(), 24576u);
    PlayAndRefill(f);
    EXPECT_EQ(f.Memo5->Text(), "HI\nY");

    // Tx OFF: "O" is discarded, what was sent stays.
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(f.Memo4->GetTextLen(), 0);
    EXPECT_EQ(f.Memo5->Text(), "HI\nY");
    // The playback began with 12,288 samples of silence, then the "H".
    ASSERT_GT(playback.played.size(), 12288u + 2048);
    EXPECT_TRUE(std::all_of(playback.played.begin(), playback.played.begin() + 12288,
                            [](int16_t s) { return s == 0; }));
}

TEST_F(TransmitWindow, TheBeaconRefillsTheSendBoxWithItsText) {
    TForm1& f = Start();
    f.Memo6->setFocus();
    QTest::keyClicks(f.Memo6, "e ");
    ASSERT_EQ(f.Memo6->Text(), "E ");
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    EXPECT_TRUE(f.Panel4->isVisible());
    EXPECT_EQ(f.Button2->Caption(), "Beacon OFF");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    for (int i = 0; i < 1000 && f.Memo5->GetTextLen() < 6; ++i) PlayAndRefill(f);
    EXPECT_EQ(f.Memo5->Text(), "E E E ");
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    EXPECT_FALSE(f.Panel4->isVisible());
    EXPECT_EQ(tx::Tx().BeaconOn, 0);
}

TEST_F(TransmitWindow, NothingIsLostWhenTheClipboardRefuses) {
    TForm1& f = Start();
    clipboard.refuse = true;
    f.Memo6->setFocus();
    QTest::keyClicks(f.Memo6, "ab");
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    f.Memo4->setFocus();
    QTest::keyClicks(f.Memo4, "x");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    for (int i = 0; i < 1000 && f.Memo5->GetTextLen() < 5; ++i) PlayAndRefill(f);
    EXPECT_EQ(f.Memo5->Text(), "XABAB");
}

TEST_F(TransmitWindow, TuneSendsToneOnlyAndSurvivesTxOff) {
    TForm1& f = Start();
    f.Memo4->setFocus();
    QTest::keyClicks(f.Memo4, "T");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    PlayAndRefill(f);  // takes "T"
    ASSERT_EQ(f.Memo5->Text(), "T");
    uint32_t read = tx::Tx().TxRead;
    QTest::mouseClick(f.Button9, Qt::LeftButton);
    EXPECT_EQ(f.Button9->Caption(), "Tune Up Cancel");
    EXPECT_FALSE(f.Button3->isEnabled());
    PlayAndRefill(f);
    PlayAndRefill(f);
    EXPECT_EQ(tx::Tx().TxRead, read);  // the ring waits while tuning

    // Tx OFF while tuning, then Tx ON: the tone resumes after the opening silence.
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(f.Button9->Caption(), "Tune Up Cancel");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_TRUE(f.Button3->isEnabled());
    size_t before = playback.played.size();
    PlayAndRefill(f);
    PlayAndRefill(f);
    PlayAndRefill(f);  // the refilled buffer is the tone
    std::vector<int16_t> third(playback.played.begin() + static_cast<long>(before) + 8192, playback.played.end());
    ASSERT_EQ(third.size(), 4096u);
    EXPECT_GT(*std::max_element(third.begin(), third.end()), 29000);

    QTest::mouseClick(f.Button9, Qt::LeftButton);
    EXPECT_EQ(f.Button9->Caption(), "Tune Up");
    EXPECT_TRUE(f.Button3->isEnabled());
}

TEST_F(TransmitWindow, CwIdDisablesItsButtonUntilTimer4) {
    TForm1& f = Start("NOCALL NONE NONE");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_FALSE(f.Button3->isEnabled());
    EXPECT_TRUE(f.Timer4->Enabled());
    EXPECT_EQ(f.Timer4->Interval(), 18 * 500 + 1000);
    EXPECT_EQ(tx::Backlog(), 18u * 4096);
    f.Timer4Timer();
    EXPECT_TRUE(f.Button3->isEnabled());
    EXPECT_FALSE(f.Timer4->Enabled());
}

// The timeline of a short word as the sound card gets it: three buffers of
// silence, then each character's samples back to back, with no gap between them.
TEST_F(TransmitWindow, AShortWordPlaysBackToBackAfterTheOpeningSilence) {
    TForm1& f = Start();
    f.Memo4->setFocus();
    QTest::keyClicks(f.Memo4, "HI");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    std::vector<uint32_t> starts;  // ring position of each character's first sample
    int taken = 0;
    for (int i = 0; i < 200 && (f.Memo4->GetTextLen() > 0 || tx::Backlog() > 0); ++i) {
        uint32_t write = tx::Tx().TxWrite;
        PlayAndRefill(f);
        if (f.Memo5->GetTextLen() > taken) {
            taken = f.Memo5->GetTextLen();
            starts.push_back(write);
        }
    }
    // Play out what the device still holds.
    while (playback.PlayOne()) {
    }
    ASSERT_EQ(starts.size(), 2u);
    const uint32_t silence = 3 * 4096, total = tx::Tx().TxWrite;
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(starts[1], 6u * 7 * 4096);  // "H": six columns of 14 pixels of 2048 samples
    EXPECT_EQ(total, starts[1] + 4u * 7 * 4096);
    ASSERT_GE(playback.played.size(), silence + total);
    for (uint32_t k = 0; k < silence; ++k) ASSERT_EQ(playback.played[k], 0) << k;
    for (uint32_t k = 0; k < total; ++k)
        ASSERT_EQ(playback.played[silence + k], tx::Tx().TxRing[k & tx::kTxRingMask]) << k;
    std::printf("timeline: %u samples of silence; 'H' at %u (%.2f s); 'I' at %u (%.2f s); end at %u (%.2f s)\n",
                silence, silence + starts[0], (silence + starts[0]) / 11025.0, silence + starts[1],
                (silence + starts[1]) / 11025.0, silence + total, (silence + total) / 11025.0);
}

// Text pasted from a word processor: quotes, an apostrophe, the euro sign and an
// emoji have no glyph. They reach "Sent Data" as they are and add no air time.
TEST_F(TransmitWindow, CharactersWithoutGlyphGoToSentDataAsTheyAreAndAddNoSamples) {
    TForm1& f = Start();
    const QString text = QString::fromUtf8("\u201CHI\u201D don\u2019t \u20AC\U0001F600");
    f.Memo4->setFocus();
    f.Memo4->insertPlainText(text);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    for (int i = 0; i < 5000 && f.Memo4->GetTextLen() > 0; ++i) PlayAndRefill(f);
    EXPECT_EQ(f.Memo5->toPlainText(), text);
    // Only H, I, D, O, N, T (6, 4, 6, 6, 6, 6 columns) and two spaces (4 blank
    // columns each) are sent, 7 x 4096 samples per column at "3 Char/min".
    EXPECT_EQ(tx::Tx().TxWrite, (6 + 4 + 6 + 6 + 6 + 6 + 4 + 4) * 7u * 4096);
}

// An operator editing "Data for Beaconing" while the beacon runs keeps the text:
// the refill gives the caret back where it was.
TEST_F(TransmitWindow, EditingTheBeaconTextSurvivesARefill) {
    TForm1& f = Start();
    f.Memo6->setFocus();
    QTest::keyClicks(f.Memo6, "cq test ");
    QTest::mouseClick(f.Button2, Qt::LeftButton);  // Beacon ON
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
    f.Memo6->setFocus();
    QTextCursor caret = f.Memo6->textCursor();
    caret.setPosition(3);
    f.Memo6->setTextCursor(caret);
    PlayAndRefill(f);  // "Data to send" is empty: refilled from the beacon text
    ASSERT_EQ(f.Memo4->Text(), "CQ TEST ");
    QTest::keyClicks(f.Memo6, "de ");
    EXPECT_EQ(f.Memo6->Text(), "CQ DE TEST ");
}

// The desktop's clipboard belongs to the operator: transmitting text and the
// beacon leaves it alone, and Ctrl+V and Ctrl+C in the boxes still use it.
TEST_F(TransmitWindow, TransmittingLeavesTheDesktopClipboardToTheOperator) {
    devices.clipboard = nullptr;  // the program's own choice
    QClipboard* desktop = QGuiApplication::clipboard();
    desktop->setText("G4XYZ");
    TForm1& f = Start();
    f.Memo6->setFocus();
    QTest::keyClicks(f.Memo6, "b ");
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    f.Memo4->setFocus();
    QTest::keyClicks(f.Memo4, "hi ");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    for (int i = 0; i < 2000 && f.Memo5->GetTextLen() < 5; ++i) PlayAndRefill(f);
    EXPECT_EQ(f.Memo5->Text(), "HI B ");
    EXPECT_EQ(desktop->text().toStdString(), "G4XYZ");
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx OFF empties "Data to send"

    QTest::keyClick(f.Memo4, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.Memo4->Text(), "G4XYZ");
    QTest::keyClick(f.Memo5, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.Memo5, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(desktop->text().toStdString(), f.Memo5->Text());
}

// While tuning the ring does not drain, and the button comes back with Timer4:
// identifications pile up until the ring has no room for another.
TEST_F(TransmitWindow, CwIdWithoutRoomSaysSoAndLeavesTheButtonEnabled) {
    TForm1& f = Start("NOCALL NONE NONE");
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
    QTest::mouseClick(f.Button9, Qt::LeftButton);  // Tune Up
    const uint32_t id = tx::Tx().CwBlocks * 4096;
    ASSERT_EQ(id, 18u * 4096);
    uint32_t presses = 0, written = 0;
    while (presses < 100 && warnings.notices.empty()) {
        f.Timer4Timer();
        written = tx::Tx().TxWrite;
        QTest::mouseClick(f.Button3, Qt::LeftButton);
        if (warnings.notices.empty()) ++presses;
    }
    EXPECT_EQ(presses, tx::kTxRingSize / id);
    EXPECT_EQ(tx::Tx().TxWrite, written);
    EXPECT_TRUE(f.Button3->isEnabled());
    EXPECT_FALSE(f.Timer4->Enabled());
    ASSERT_EQ(warnings.notices.size(), 1u);
    EXPECT_EQ(warnings.notices[0].first, "Orvell Tamblin Program");
    EXPECT_EQ(warnings.notices[0].second.rfind("CW I/D not sent", 0), 0u) << warnings.notices[0].second;
    EXPECT_TRUE(warnings.boxes.empty()) << "nothing waits for the operator while the transmitter is keyed";

    // Tune Up Cancel: the ring plays, and a few buffers later the press sends it.
    QTest::mouseClick(f.Button9, Qt::LeftButton);
    for (int i = 0; i < 40 && id > tx::kTxRingSize - tx::Backlog(); ++i) PlayAndRefill(f);
    ASSERT_LE(id, tx::kTxRingSize - tx::Backlog());
    written = tx::Tx().TxWrite;
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(tx::Tx().TxWrite, written + id);
    EXPECT_FALSE(f.Button3->isEnabled());
    EXPECT_TRUE(f.Timer4->Enabled());
}
