// Recording names, and sound files read at 11025 Hz mono whatever their rate and
// channels, checked against tones computed here at the target rate.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/SoundFile.h"
#include "platform/linux/SoundFiles.h"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

TEST(RecordingName, FormatsAndParsesStartAndFrequency) {
    struct Case {
        sys_seconds start;
        int hz;
        int copy;
        const char* name;
    } cases[] = {
        {sys_days{2026y / 12 / 15} + 20h + 30min, 1000, 1, "20261215T203000Z_1000Hz.wav"},
        {sys_days{2027y / 1 / 2} + 3h + 4min + 5s, 705, 1, "20270102T030405Z_705Hz.wav"},
        {sys_days{2024y / 2 / 29} + 23h + 59min + 59s, 1507, 3, "20240229T235959Z_1507Hz_3.wav"},
    };
    for (const Case& c : cases) {
        platform::RecordingStamp stamp{c.start, c.hz};
        EXPECT_EQ(platform::RecordingName(stamp, c.copy), c.name);
        EXPECT_EQ(platform::ParseRecordingName(std::string("/home/op/tamblin/recordings/") + c.name), stamp);
    }
    // Another program's extension is fine; anything else in the name is not ours.
    EXPECT_TRUE(platform::ParseRecordingName("20261215T203000Z_1000Hz.flac"));
    for (const char* other : {"band.wav", "20261215T203000_1000Hz.wav", "20261315T203000Z_1000Hz.wav",
                              "20261215T243000Z_1000Hz.wav", "20261215T203000Z_Hz.wav",
                              "20261215T203000Z_1000Hz", "20261215T203000Z_1000Hz_.wav", "x/20261215T2030"})
        EXPECT_FALSE(platform::ParseRecordingName(other)) << other;
}

class SoundFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tamblin-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A file of `channels` channels at `rate`: a 1000 Hz tone at 0.5 of full
    // scale in the first channel, 2000 Hz in the others.
    std::string WriteTone(const std::string& name, int format, int rate, int channels, double seconds) {
        std::string path = dir_ + "/" + name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (!f) return path;
        const int frames = int(seconds * rate);
        std::vector<float> data(size_t(frames) * channels);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                data[size_t(i) * channels + c] = float(0.5 * std::sin(2 * M_PI * (c ? 2000 : 1000) * i / rate));
        sf_writef_float(f, data.data(), frames);
        sf_close(f);
        return path;
    }

    static std::vector<int16_t> ReadAll(platform::SoundFileReader& r) {
        std::vector<int16_t> out;
        int16_t block[1000];
        for (int n; (n = r.Read(block, 1000)) > 0;) out.insert(out.end(), block, block + n);
        return out;
    }

    std::string dir_;
};

// Every file comes out as the 1000 Hz tone of its first channel at 11025 Hz:
// the samples away from the ends match the tone computed at 11025 Hz, once the
// converter's delay (if any) is found.
TEST_F(SoundFilesTest, ReadsFirstChannelAt11025) {
    struct Case {
        const char* name;
        int format, rate, channels;
    } cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1},
        {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2},
        {"c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
        {"d.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1},
        {"e.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTone(c.name, c.format, c.rate, c.channels, 2.0);
        std::string error;
        auto reader = platform::OpenSoundFile(path, &error);
        ASSERT_NE(reader, nullptr) << error;
        EXPECT_EQ(reader->FileRate(), c.rate);
        EXPECT_EQ(reader->Channels(), c.channels);
        EXPECT_NEAR(reader->Seconds(), 2.0, 0.01);
        EXPECT_FALSE(reader->Stamp());
        const std::vector<int16_t> got = ReadAll(*reader);
        EXPECT_EQ(reader->Error(), "");
        EXPECT_NEAR(double(got.size()), 2.0 * 11025, 2.0);
        ASSERT_GT(got.size(), 20000u);
        // Best alignment with the reference within a few samples, then the error.
        double best = 1e30;
        for (int lag = -8; lag <= 8; ++lag) {
            double err = 0, ref = 0;
            for (int i = 1000; i < 20000; ++i) {
                const double want = 0.5 * 32767 * std::sin(2 * M_PI * 1000 * (i + lag) / 11025.0);
                err += (got[size_t(i)] - want) * (got[size_t(i)] - want);
                ref += want * want;
            }
            best = std::min(best, err / ref);
        }
        // Vorbis is lossy; the rest differ only by rounding and the converter.
        EXPECT_LT(best, c.format == (SF_FORMAT_OGG | SF_FORMAT_VORBIS) ? 3e-3 : 1e-5);
    }
}

TEST_F(SoundFilesTest, UnreadableFileGivesTheReason) {
    std::string error;
    EXPECT_EQ(platform::OpenSoundFile(dir_ + "/missing.wav", &error), nullptr);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    std::ofstream(dir_ + "/text.wav") << "not a sound file at all, just some words";
    error.clear();
    EXPECT_EQ(platform::OpenSoundFile(dir_ + "/text.wav", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// A recording keeps every sample and its header is complete before it is
// closed; its name gives its stamp back; an existing file is never replaced.
TEST_F(SoundFilesTest, RecordingRoundTripAndNoOverwrite) {
    const platform::RecordingStamp stamp{sys_days{2026y / 12 / 15} + 20h + 30min, 1000};
    const std::string path = dir_ + "/" + platform::RecordingName(stamp);
    std::string error;
    auto writer = platform::CreateRecording(path, &error);
    ASSERT_NE(writer, nullptr) << error;
    std::vector<int16_t> samples(30000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(int(i * 7919) % 65536 - 32768);
    ASSERT_TRUE(writer->Write(samples.data(), 20000));
    // Still open: a copy taken now (as after a crash) already plays.
    fs::copy_file(path, dir_ + "/snapshot.wav");
    ASSERT_TRUE(writer->Write(samples.data() + 20000, 10000));
    EXPECT_EQ(writer->Frames(), 30000);

    EXPECT_EQ(platform::CreateRecording(path, &error), nullptr);
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    writer->Close();
    EXPECT_EQ(fs::file_size(path), 44u + 2 * 30000);

    auto reader = platform::OpenSoundFile(path, &error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(reader->FileRate(), 11025);
    EXPECT_EQ(reader->Stamp(), stamp);
    EXPECT_EQ(ReadAll(*reader), samples);

    auto snapshot = platform::OpenSoundFile(dir_ + "/snapshot.wav", &error);
    ASSERT_NE(snapshot, nullptr) << error;
    EXPECT_EQ(snapshot->FileFrames(), 20000);
}

// A full disk, as a file-size limit, fails the write that does not fit, with
// the reason; a folder that cannot take a file fails the creation.
TEST_F(SoundFilesTest, FullDiskAndBadFolderFailWithTheReason) {
    std::string error;
    auto writer = platform::CreateRecording(dir_ + "/full.wav", &error);
    ASSERT_NE(writer, nullptr) << error;
    std::vector<int16_t> block(4096, 1000);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int written = 0;
    while (written < 20 && writer->Write(block.data(), 4096)) ++written;
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(written, (100000 - 44) / (2 * 4096));
    EXPECT_FALSE(writer->Error().empty());
    EXPECT_FALSE(writer->Write(block.data(), 1));

    std::ofstream(dir_ + "/plain") << "a file, not a folder";
    EXPECT_EQ(platform::CreateRecording(dir_ + "/plain/x.wav", &error), nullptr);
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

}  // namespace
