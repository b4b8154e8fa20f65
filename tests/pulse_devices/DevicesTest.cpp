// The operator's choice of sound devices against the private PulseAudio server,
// with two more null sinks: "radio" (the radio's interface) and "speakers", the
// desktop's default. What goes out must reach the chosen sink only; what comes
// in must come from the chosen source; a device that is not there is named once
// and the default used; a forced device rate is converted both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioSettings.h"
#include "platform/linux/AudioDevices.h"
#include "platform/linux/LinuxDevices.h"
#include "pulse/PulseEnv.h"
#include "support/Fakes.h"
#include "support/HellAudio.h"
#include "tx/Playback.h"

namespace {

using Clock = std::chrono::steady_clock;
using pulse_test::Child;

// The strongest 1000 Hz tone in any 4096-sample stretch: A^2 / 4 for amplitude A.
double PeakToneEnergy(const std::vector<int16_t>& x) {
    double best = 0;
    for (size_t i = 0; i + 4096 <= x.size(); i += 1024)
        best = std::max(best, pulse_test::ToneEnergy(x.data() + i, 4096, 1000));
    return best;
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

class PulseDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAMBLIN_REQUIRE_PULSE_SERVER();
        // Sinks at the server's usual rate, in stereo like a real card.
        // Each says which ALSA card it stands for, as a real card's sink does.
        for (auto [sink, card] : {std::pair{"radio", "1"}, std::pair{"speakers", "0"}}) {
            std::string index = Shell(std::string("pactl load-module module-null-sink sink_name=") + sink +
                                      " rate=48000 channels=2 \"sink_properties='device.description=" + sink +
                                      "_interface alsa.card=" + card + "'\" 2>/dev/null");
            ASSERT_FALSE(index.empty()) << "cannot load the " << sink << " sink";
            modules_.push_back(std::stoi(index));
        }
        ASSERT_TRUE(pulse_test::Pactl("set-default-sink speakers"));
        ASSERT_TRUE(pulse_test::Pactl("set-default-source speakers.monitor"));
        dir_ = pulse_test::Dir();
    }
    void TearDown() override {
        rx::StopCapture();
        rx::SetCaptureDevice(nullptr);
        tx::SetPlaybackDevice(nullptr);
        // The other tests expect the server as the fixture left it.
        for (int m : modules_) pulse_test::Pactl("unload-module " + std::to_string(m));
        pulse_test::Pactl("set-default-sink tamblin_null");
        pulse_test::Pactl("set-default-source tamblin_null.monitor");
    }

    // Plays `audio` (11025 Hz mono) into `sink` with pacat.
    bool PlayInto(Child& player, const std::string& sink, const std::vector<int16_t>& audio, const std::string& name) {
        const std::string path = dir_ + "/" + name;
        return pulse_test::WriteRaw(path, audio) &&
               player.Spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=11025", "--channels=1",
                             "--device=" + sink, path});
    }
    bool RecordFrom(Child& recorder, const std::string& source, const std::string& name) {
        return recorder.Spawn({"parec", "--raw", "--format=s16le", "--rate=11025", "--channels=1",
                               "--device=" + source, dir_ + "/" + name});
    }
    std::vector<int16_t> Recorded(const std::string& name) { return pulse_test::ReadRaw(dir_ + "/" + name); }

    // Runs the capture pump and the analysis until `seconds` have passed.
    static void Receive(testing_support::PrintReceiver& receiver, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            bool pumped = rx::CapturePumpStep();
            receiver.Tick();
            if (!pumped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Transmits `audio` through the transmit ring and the playback pump, as Tx
    // ON does, until all of it has been played.
    static void Transmit(platform::PlaybackDevice& device, const std::vector<int16_t>& audio) {
        tx::TxState& t = tx::Tx();
        t.TxRead = t.TxWrite = 0;
        for (size_t i = 0; i + 4096 <= audio.size(); ++i) t.TxRing[t.TxWrite++ & tx::kTxRingMask] = audio[i];
        t.TxWrite -= t.TxWrite % 4096;  // whole blocks, as every producer appends
        tx::SetPlaybackDevice(&device);
        t.TxActive = 1;
        tx::StartPlayback(11025);
        // The primed silence, the audio, and time for the host's buffers to play out.
        const auto end = Clock::now() + std::chrono::duration<double>(audio.size() / 11025.0 + 3);
        while (Clock::now() < end) {
            if (tx::PlaybackPumpHasWork())
                tx::FillPlaybackBuffer([] {});
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        t.TxActive = 0;
        tx::StopPlayback();
    }

    platform::AudioSettings settings;  // read by the devices whenever they open
    std::unique_ptr<platform::CaptureDevice> capture;
    std::unique_ptr<platform::PlaybackDevice> playback;
    std::vector<int> modules_;
    std::string dir_;
    testing_support::WarningRecorder warnings;
};

TEST_F(PulseDevicesTest, ListsShowTheServersDevicesByDescriptionAfterDefault) {
    for (bool input : {true, false}) {
        auto list = platform::ListAudioDevices(input);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0].value, "default");
        EXPECT_EQ(list[0].description, "Default");
        const std::string radio = input ? "pulse:radio.monitor" : "pulse:radio";
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.value == radio; });
        ASSERT_NE(it, list.end()) << radio;
        EXPECT_NE(it->description.find("radio_interface"), std::string::npos) << it->description;
    }
    const std::string text = platform::DeviceListText();
    EXPECT_NE(text.find("pulse:radio.monitor"), std::string::npos) << text;
    EXPECT_NE(text.find("pulse:speakers"), std::string::npos) << text;
}

// A CM108 on "auto" is looked for on the card of the chosen device.
TEST_F(PulseDevicesTest, EachDeviceSettingNamesItsSoundCard) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pulse:radio", "1"},
        {"pulse:speakers", "0"},
        {"pulse:tamblin_null", ""},  // no card behind it
        {"pulse:gone", ""},
        {"alsa:hw:2,0", "hw:2,0"},
        {"alsa:plughw:CARD=Device,DEV=0", "plughw:CARD=Device,DEV=0"},
        {"alsa:default", ""},
        {"default", ""},
        {"", ""},
    };
    for (const auto& [value, card] : cases) EXPECT_EQ(platform::SoundCardOf(value), card) << value;
}

TEST_F(PulseDevicesTest, TransmissionGoesToTheChosenSinkOnly) {
    settings.output = "pulse:radio";
    playback = platform::MakePortAudioPlayback(&settings);
    Child radio, speakers;
    ASSERT_TRUE(RecordFrom(radio, "radio.monitor", "radio.raw"));
    ASSERT_TRUE(RecordFrom(speakers, "speakers.monitor", "speakers.raw"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<int16_t> tone(3 * 4096);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(20000 * std::sin(2 * M_PI * 1000 * i / 11025.0));
    Transmit(*playback, tone);
    radio.Stop();
    speakers.Stop();
    EXPECT_TRUE(warnings.boxes.empty());
    const auto heard = Recorded("radio.raw"), stray = Recorded("speakers.raw");
    ASSERT_GT(heard.size(), 11025u);
    ASSERT_GT(stray.size(), 11025u);
    // Amplitude 20000: 1e8 at 1000 Hz while it lasts; nothing at all on the speakers.
    EXPECT_GT(PeakToneEnergy(heard), 0.8e8);
    EXPECT_EQ(pulse_test::MeanSquare(stray.data(), int(stray.size())), 0.0);
}

TEST_F(PulseDevicesTest, SignalPlayedIntoTheChosenSourcePrints) {
    testing_support::TuneReceiver();
    const auto word = testing_support::HellAudio("HI");
    // A steady carrier on the speakers: had capture listened there, it would print a bar.
    std::vector<int16_t> carrier(word.size(), 0);
    for (size_t i = 0; i < carrier.size(); ++i) carrier[i] = int16_t(20000 * std::sin(2 * M_PI * 1000 * i / 11025.0));

    settings.input = "pulse:radio.monitor";
    capture = platform::MakePortAudioCapture(&settings);
    rx::SetCaptureDevice(capture.get());
    rx::StartCapture(11025);
    ASSERT_TRUE(warnings.boxes.empty());
    Child wanted, unwanted;
    ASSERT_TRUE(PlayInto(wanted, "radio", word, "word.raw"));
    ASSERT_TRUE(PlayInto(unwanted, "speakers", carrier, "carrier.raw"));
    testing_support::PrintReceiver receiver;
    Receive(receiver, word.size() / 11025.0 + 3);
    EXPECT_EQ(receiver.Read().text, "HI");
    EXPECT_TRUE(warnings.boxes.empty());
}

TEST_F(PulseDevicesTest, MissingDeviceIsNamedOnceAndTheDefaultWorks) {
    settings.input = "pulse:usb_interface_unplugged";
    settings.output = "alsa:hw:9,0";
    capture = platform::MakePortAudioCapture(&settings);
    playback = platform::MakePortAudioPlayback(&settings);
    testing_support::TuneReceiver();
    rx::SetCaptureDevice(capture.get());
    // Start-up, then two transmissions: each opens both devices again.
    rx::StartCapture(11025);
    Child recorder;
    ASSERT_TRUE(RecordFrom(recorder, "speakers.monitor", "default.raw"));
    std::vector<int16_t> tone(2 * 4096);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(20000 * std::sin(2 * M_PI * 1000 * i / 11025.0));
    for (int tx = 0; tx < 2; ++tx) {
        rx::StopCapture();
        Transmit(*playback, tone);
        rx::EmptyCaptureQueue();
        rx::StartCapture(11025);
    }
    recorder.Stop();
    using Box = std::pair<std::string, std::string>;
    EXPECT_EQ(warnings.boxes,
              (std::vector<Box>{{"Orvell Tamblin Program", "Audio device not found: pulse:usb_interface_unplugged; using Default"},
                                {"Orvell Tamblin Program", "Audio device not found: alsa:hw:9,0; using Default"}}));
    // The default sink got both transmissions; the default source delivers.
    const auto heard = Recorded("default.raw");
    EXPECT_GT(PeakToneEnergy(heard), 0.8e8);
    const uint32_t before = rx::Rx().CaptureWrite;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (rx::Rx().CaptureWrite < before + 2 && Clock::now() < end)
        if (!rx::CapturePumpStep()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(rx::Rx().CaptureWrite, before + 2);
}

// With the device forced to 48000 Hz both ways: a glyph transmitted through the
// playback conversion and recorded back at 11025 Hz reads as the glyph and
// keeps the synthesized samples; a glyph played in at 11025 Hz is captured
// through the capture conversion and prints.
TEST_F(PulseDevicesTest, ForcedRateConvertsBothWays) {
    testing_support::TuneReceiver();
    const auto sent = testing_support::HellAudio("H");
    const auto played = testing_support::HellAudio("E");

    settings.output = "pulse:radio";
    settings.input = "pulse:speakers.monitor";
    settings.rate = 48000;
    playback = platform::MakePortAudioPlayback(&settings);
    capture = platform::MakePortAudioCapture(&settings);
    rx::SetCaptureDevice(capture.get());
    rx::StartCapture(11025);
    Child recorder, player;
    ASSERT_TRUE(RecordFrom(recorder, "radio.monitor", "sent.raw"));
    ASSERT_TRUE(PlayInto(player, "speakers", played, "played.raw"));
    // The transmission runs on this thread; the captured blocks wait in the
    // device's eight buffers and the ring meanwhile, so pump between refills.
    testing_support::PrintReceiver live;
    {
        tx::TxState& t = tx::Tx();
        t.TxRead = t.TxWrite = 0;
        for (int16_t s : sent) t.TxRing[t.TxWrite++ & tx::kTxRingMask] = s;
        t.TxWrite -= t.TxWrite % 4096;
        tx::SetPlaybackDevice(playback.get());
        t.TxActive = 1;
        tx::StartPlayback(11025);
        const auto end = Clock::now() + std::chrono::duration<double>(std::max(sent.size(), played.size()) / 11025.0 + 4);
        while (Clock::now() < end) {
            if (tx::PlaybackPumpHasWork()) tx::FillPlaybackBuffer([] {});
            bool pumped = rx::CapturePumpStep();
            live.Tick();
            if (!pumped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        t.TxActive = 0;
        tx::StopPlayback();
    }
    recorder.Stop();
    rx::StopCapture();
    EXPECT_TRUE(warnings.boxes.empty());
    const auto reading = live.Read(3, 60);
    for (const auto& g : reading.glyphs) std::printf("'%c' %.3f runner-up '%c' %.3f\n", g.ch, g.score, g.runnerUp, g.runnerUpScore);
    EXPECT_EQ(reading.text, "E");

    // The glyph recorded back: its samples line up with the synthesized ones.
    const auto back = Recorded("sent.raw");
    ASSERT_GT(back.size(), sent.size());
    size_t start = 0;
    while (start < back.size() && std::abs(back[start]) < 1000) ++start;
    size_t first = 0;
    while (first < sent.size() && std::abs(sent[first]) < 1000) ++first;
    double best = 0;
    for (long lag = -20; lag <= 20; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = first; i < sent.size() - 11025; ++i) {
            const long j = long(start) + long(i - first) + lag;
            if (j < 0 || j >= long(back.size())) continue;
            xy += double(sent[i]) * back[size_t(j)];
            xx += double(sent[i]) * sent[i];
            yy += double(back[size_t(j)]) * back[size_t(j)];
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    // The sound server's own resampling (48000 Hz sink, 11025 Hz recorder) blurs a little.
    EXPECT_GT(best, 0.95);
    testing_support::TuneReceiver();
    testing_support::PrintReceiver offline;
    offline.Feed(back);
    offline.Feed(std::vector<int16_t>(4 * 4096, 0));
    EXPECT_EQ(offline.Read(3, 60).text, "H");
}

}  // namespace

// Full stacks, so the leaks of the sound plugins that ALSA unloads again are
// recognised by the suppressions.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
