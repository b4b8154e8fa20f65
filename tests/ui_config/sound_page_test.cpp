// The Options dialog's Sound page: it shows the saved choice (a device that is
// not there stays listed as such), OK writes [audio] and [files] recordings and
// puts the new devices in force at once.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "ui/OptionsDialog.h"
#include "ui/SoundPage.h"
#include "support/WindowFixture.h"

namespace {

class SoundPageTest : public testing_support::WindowFixture {};

TEST_F(SoundPageTest, ShowsTheSavedChoiceAndOkPutsTheNewOneInForce) {
    WriteFile("tamblin.conf",
              "[audio]\ninput=pulse:usb_codec_gone\nrate=48000\nrx_ppm=-35\n\n[files]\nrecordings=/srv/band\n");
    platform::AudioSettings audio;  // as main() reads it
    audio.input = "pulse:usb_codec_gone";
    devices.audio = &audio;
    TForm1& f = MakeForm();
    capture.calls.clear();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<app::OptionsDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        auto* page = d->findChild<app::SoundPage*>("SoundPage");
        if (!page) return;
        seen = true;
        EXPECT_EQ(page->Title(), "Sound");
        EXPECT_EQ(page->Input->itemText(0), "Default");
        EXPECT_EQ(page->Input->currentText(), "pulse:usb_codec_gone (not found)");
        EXPECT_EQ(page->Output->currentIndex(), 0);
        EXPECT_EQ(page->Rate->value(), 48000);
        EXPECT_EQ(page->RxPpm->value(), -35);
        EXPECT_EQ(page->TxPpm->value(), 0);
        EXPECT_EQ(page->Recordings->text(), "/srv/band");
        page->Input->setCurrentIndex(0);
        page->Rate->setValue(0);
        page->TxPpm->setValue(250);
        page->Recordings->setText("~/radio/recordings");
        d->Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    f.Options1->trigger();
    ASSERT_TRUE(seen);
    // In force: the devices read these at their next open, which comes at once.
    EXPECT_EQ(audio.input, "default");
    EXPECT_EQ(audio.rate, 0);
    EXPECT_EQ(audio.txPpm, 250);
    EXPECT_EQ(audio.rxPpm, -35);
    ASSERT_FALSE(capture.calls.empty());
    EXPECT_EQ(capture.calls.front(), "stop");
    EXPECT_NE(std::find(capture.calls.begin(), capture.calls.end(), "open 11025"), capture.calls.end());
    EXPECT_TRUE(capture.isOpen);
    // Written.
    const station::Conf conf = station::Conf::Load();
    EXPECT_EQ(conf.Text("audio", "input"), "default");
    EXPECT_EQ(conf.Int("audio", "tx_ppm", -1000, 1000), 250);
    EXPECT_EQ(station::RecordingsSetting(conf), "~/radio/recordings");
    EXPECT_TRUE(exceptions.empty());
}

}  // namespace
