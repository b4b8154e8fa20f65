// libsndfile readers and writers, with libsoxr converting files to 11025 Hz.
#include "platform/linux/SoundFiles.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/linux/RateConverter.h"

namespace platform {

namespace {

// libsndfile's words without its "Error : " and final full stop, to stand in
// a sentence of ours.
std::string Reason(std::string text) {
    if (text.rfind("Error : ", 0) == 0) text.erase(0, 8);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

class SndFileReader final : public SoundFileReader {
public:
    SndFileReader(SNDFILE* file, const SF_INFO& info, std::optional<RecordingStamp> stamp)
        : file_(file), info_(info), stamp_(stamp), frames_(kChunk * info.channels) {}
    ~SndFileReader() override { sf_close(file_); }

    bool Setup() { return converter_.Setup(info_.samplerate, kSoundFileRate); }

    int FileRate() const override { return info_.samplerate; }
    int Channels() const override { return info_.channels; }
    int64_t FileFrames() const override { return PlausibleFrames(info_.frames, info_.samplerate); }
    std::optional<RecordingStamp> Stamp() const override { return stamp_; }
    std::string Error() const override { return error_; }

    int Read(int16_t* out, int max) override {
        int produced = 0;
        while (produced < max && !done_) {
            if (pos_ == count_ && !ended_) Fill();
            size_t used = 0;
            const int16_t* in = pos_ < count_ ? mono_.data() + pos_ : nullptr;
            size_t got = converter_.Process(in, count_ - pos_, &used, out + produced, size_t(max - produced));
            pos_ += int(used);
            produced += int(got);
            // At the end the filter drains; nothing more coming out means it is empty.
            if (!in && got == 0) done_ = true;
        }
        return produced;
    }

private:
    static constexpr int kChunk = 2048;  // frames read from the file at a time

    void Fill() {
        // As floats: libsndfile scales every format to +-1 that way (float files
        // read as shorts would come out as nearly nothing). 16-bit samples come
        // back exactly after the * 32768.
        sf_count_t n = sf_readf_float(file_, frames_.data(), kChunk);
        // A decoder that loses its way (a damaged FLAC or Ogg) says so here,
        // after a short read or a full one: the frames it gave still count.
        if (sf_error(file_) != SF_ERR_NO_ERROR) {
            error_ = Reason(sf_strerror(file_));
            ended_ = true;
        }
        if (n > 0) framesRead_ += n;
        if (n <= 0) {
            // A decoder that skips what it cannot read ends early without a
            // word: more than half a second short of the stated length is
            // damage too.
            const int64_t stated = FileFrames();
            if (error_.empty() && stated > 0 && framesRead_ + info_.samplerate / 2 < stated)
                error_ = "the audio ends before its stated length of " +
                         AudioClock(stated * kSoundFileRate / info_.samplerate);
            ended_ = true;
            count_ = pos_ = 0;
            return;
        }
        mono_.resize(size_t(n));
        for (sf_count_t i = 0; i < n; ++i) {
            const float v = std::nearbyint(frames_[size_t(i * info_.channels)] * 32768.0f);
            mono_[size_t(i)] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
        }
        count_ = int(n);
        pos_ = 0;
    }

    SNDFILE* file_;
    SF_INFO info_;
    std::optional<RecordingStamp> stamp_;
    std::vector<float> frames_;    // interleaved, as read
    std::vector<int16_t> mono_;    // the first channel
    RateConverter converter_;
    int count_ = 0, pos_ = 0;
    bool ended_ = false;  // the file has no more frames
    bool done_ = false;   // and the converter is drained
    int64_t framesRead_ = 0;
    std::string error_;
};

class SndFileWriter final : public SoundFileWriter {
public:
    explicit SndFileWriter(SNDFILE* file) : file_(file) {}
    ~SndFileWriter() override { Close(); }

    bool Write(const int16_t* samples, int n) override {
        if (!file_ || !error_.empty()) return false;
        sf_count_t w = sf_write_short(file_, samples, n);
        if (w > 0) frames_ += w;
        if (w != n) {
            error_ = sf_error(file_) != SF_ERR_NO_ERROR ? sf_strerror(file_) : std::strerror(ENOSPC);
            return false;
        }
        return true;
    }
    std::string Error() const override { return error_; }
    int64_t Frames() const override { return frames_; }
    void Close() override {
        if (file_) sf_close(file_);
        file_ = nullptr;
    }

private:
    SNDFILE* file_;
    int64_t frames_ = 0;
    std::string error_;
};

}  // namespace

std::unique_ptr<SoundFileReader> OpenSoundFile(const std::string& path, std::string* error) {
    // Only a regular file: a FIFO with no writer would block the open, a device
    // the reads. The open itself never blocks.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (error) *error = "not a regular file";
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        if (error) *error = sf_strerror(nullptr);
        return nullptr;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        if (error) *error = "no sound in the file";
        return nullptr;
    }
    auto reader = std::make_unique<SndFileReader>(file, info, ParseRecordingName(path));
    if (!reader->Setup()) {
        if (error) *error = "sample rate " + std::to_string(info.samplerate) + " cannot be converted";
        return nullptr;
    }
    return reader;
}

std::unique_ptr<SoundFileWriter> CreateRecording(const std::string& path, std::string* error) {
    // O_EXCL: a recording never replaces a file that is already there.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = kSoundFileRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        if (error) *error = sf_strerror(nullptr);
        close(fd);
        unlink(path.c_str());
        return nullptr;
    }
    // Keep the header true after every write, so a recording cut short by a
    // crash or a power cut still plays.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::make_unique<SndFileWriter>(file);
}

}  // namespace platform
