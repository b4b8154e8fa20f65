#pragma once
// Between a sound device's own format (its rate, one or more channels) and the
// program's 11025 Hz mono: capture takes the first channel and converts it,
// playback converts and feeds every channel. The sound cards' clock errors are
// corrected in the same conversion. Free of PortAudio; the audio-thread side
// allocates nothing.
#include <cstdint>
#include <vector>

#include "platform/linux/RateConverter.h"

namespace platform::pa {

class CaptureConversion {
public:
    // Device at `deviceRate` with `channels`, clock off by `ppm`, to `rate`.
    // false when the rates cannot be converted.
    bool Setup(int deviceRate, int channels, int ppm, int rate);
    // True when the device's samples are the program's: one channel, same rate.
    bool Direct() const { return direct_; }
    // Audio thread: converts `frames` device frames (silence when `in` is null)
    // and hands the result to sink(const int16_t*, unsigned long) in pieces.
    template <typename Sink>
    void Process(const int16_t* in, unsigned long frames, Sink sink) {
        while (frames > 0) {
            const unsigned long n = frames < kChunk ? frames : kChunk;
            for (unsigned long i = 0; i < n; ++i) mono_[i] = in ? in[i * channels_] : 0;
            size_t pos = 0;
            while (pos < n) {
                size_t used = 0;
                const size_t got = converter_.Process(mono_.data() + pos, n - pos, &used, out_.data(), out_.size());
                if (got) sink(out_.data(), static_cast<unsigned long>(got));
                if (used == 0 && got == 0) break;
                pos += used;
            }
            if (in) in += n * channels_;
            frames -= n;
        }
    }
    // Forgets the signal, for a fresh start. Only while no callback runs.
    void Clear() { converter_.Clear(); }

private:
    static constexpr unsigned long kChunk = 1024;
    RateConverter converter_;
    std::vector<int16_t> mono_, out_;
    int channels_ = 1;
    bool direct_ = true;
};

class PlaybackConversion {
public:
    // The program's `rate` to a device at `deviceRate` with `channels`, its
    // clock off by `ppm`.
    bool Setup(int deviceRate, int channels, int ppm, int rate);
    bool Direct() const { return direct_; }
    // Audio thread: fills `frames` device frames; source(int16_t*, unsigned long)
    // renders that many samples at the program's rate.
    template <typename Source>
    void Render(int16_t* out, unsigned long frames, Source source) {
        while (frames > 0) {
            if (outPos_ == outLen_) {
                if (inPos_ == inLen_) {
                    source(in_.data(), static_cast<unsigned long>(in_.size()));
                    inPos_ = 0;
                    inLen_ = in_.size();
                }
                size_t used = 0;
                outLen_ = converter_.Process(in_.data() + inPos_, inLen_ - inPos_, &used, out_.data(), out_.size());
                outPos_ = 0;
                inPos_ += used;
                continue;
            }
            const int16_t v = out_[outPos_++];
            for (int c = 0; c < channels_; ++c) *out++ = v;
            --frames;
        }
    }
    void Clear();

private:
    RateConverter converter_;
    std::vector<int16_t> in_, out_;
    size_t inPos_ = 0, inLen_ = 0, outPos_ = 0, outLen_ = 0;
    int channels_ = 1;
    bool direct_ = true;
};

}  // namespace platform::pa
