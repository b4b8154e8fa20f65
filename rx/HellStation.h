#pragma once
// One station read: its channel, the noise measured beside its tone, the
// tone's amplitude estimated from its own pixels, a glyph decoder for each of
// the 14 ways glyph columns may start among the pixels, and the messages each
// finds. Of messages found on different column grids over the same time, the
// likeliest is the one.
// Before it is given out, a message not read sure throughout is read again
// from the channel's samples, mixed again at a tone fitted over all of it and
// summed at pixel boundaries fitted over all of it (PixelGrid): the loops are
// still finding both while a message begins, wander in the noise, and a
// sender's clock a little off moves the boundaries along the way.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "rx/GlyphDecoder.h"
#include "rx/HellChannel.h"
#include "rx/Messages.h"
#include "rx/NoiseFloor.h"
#include "rx/PixelLikelihood.h"
#include "rx/PrintClock.h"

namespace rx {

struct ReaderTuning {
    int coherent = 4;          // keyed pixels of a stroke added before judging
    double glyphCost = 6.0;    // nats a character pays to enter the path
    double rareCost = 3.0;     // and a sign seldom sent, this many more
    int decisionLag = 12;      // columns the search looks ahead before deciding
    int gapColumns = 12;       // idle columns that end a message
    double minMessageScore = 20.0;
    double edgeScore = 4.0;    // nats a character at a message's end stands out of idle, at least
    double keyedFraction = 0.4;  // of a message's pixels, for the amplitude
};

class HellStation {
public:
    HellStation(double toneHz, int speedIndex, float minConfidence, const ReaderTuning& tuning);

    // The samples of one analysis step at the sound rate, which ended at `end`.
    void Feed(const int32_t* samples, int count, UtcMs end);
    // Decide everything still arriving: the audio has ended.
    void Finish();
    std::vector<SkimMessage> TakeFinished();
    std::vector<SkimMessage> Pending() const;

    double ToneHz() const { return channel_.ToneHz(); }
    // The tone over the last strong pixels.
    double MeasuredHz() const { return toneWeight_ > 0 ? toneSum_ / toneWeight_ : ToneHz(); }
    // The tone's power over the noise in one pixel, as estimated now.
    double Level() const { return sigma2_ > 0 ? amp2_ / sigma2_ : 0; }
    // Glyph columns read since the last character decided on any grid ended
    // (for retiring it): counted in what was read, not in what arrived, so
    // that the look-ahead and the decision lag do not count as silence.
    int64_t QuietColumns() const { return (pixels_ - lastHeardPixel_) / kGlyphRows; }
    bool HasOpenMessage() const;
    void SetMinConfidence(float c);

private:
    void Arrived(Cplx z);
    void Pixel();
    void Decide(int grid, int lag);
    void Offer(SkimMessage m);
    // The message read again at pixel boundaries fitted over all of it, when
    // that explains it better (as one message or more); the reading again
    // lies within pixels [from, to).
    std::vector<SkimMessage> Retimed(SkimMessage m, int64_t from, int64_t to) const;
    // The tone the channel mixed each of `n` samples at, from sample `s0` on.
    std::vector<double> MixedTones(int64_t s0, size_t n) const;
    // Samples mixed at the tones `at`, mixed again at one steady tone (the
    // tone now) or along a straight line fitted to `at`.
    std::vector<Cplx> Remixed(const std::vector<Cplx>& mixed, const std::vector<double>& at, bool steady) const;
    void Release(bool all);
    UtcMs TimeOf(int64_t pixel) const;

    int speedIndex_;
    float minConfidence_;
    ReaderTuning tuning_;
    bool again_ = false;  // reading a message again: not retimed once more
    HellChannel channel_;
    PixelLikelihood likelihood_;
    std::vector<std::unique_ptr<GlyphDecoder>> decoders_;
    std::vector<MessageBuilder> builders_;
    std::array<int64_t, kGlyphRows> gridStart_{};  // each grid's first pixel
    std::vector<Cplx> fresh_, freshMixed_;
    std::vector<int64_t> freshEnds_;
    // The channel's 86 Hz samples and where each pixel ended in them, back
    // to a little before the oldest message not yet given out.
    std::deque<Cplx> mixed_;
    std::deque<int64_t> ends_;
    // The tone the channel mixed at from each 86 Hz sample on (the frequency
    // loop moves it between steps only).
    std::deque<std::pair<int64_t, double>> tones_;
    int64_t mixedFrom_ = 0, endsFrom_ = 0;
    int64_t releasedEnd_ = 0;  // where the last message given out ended
    std::vector<float> scores_;
    NoiseFloor noise_;
    std::vector<Cplx> pixelSamples_;  // one pixel's samples, for the noise
    double sigma2_ = 0, amp2_ = 0;
    std::deque<Cplx> ahead_;          // pixels arrived, not yet decoded
    std::deque<float> behind_;        // energies of the last pixels decoded
    double aheadSum_ = 0, behindSum_ = 0, toneSum_ = 0, toneWeight_ = 0;
    int64_t arrived_ = 0;
    Cplx freqAcc_{0, 0};
    double freqNorm_ = 0;
    int64_t pixels_ = 0, lastHeardPixel_ = 0;
    std::deque<UtcMs> stepEnds_;      // end time of each step from stepFrom_
    std::deque<int64_t> stepPixels_;  // pixels done by the end of each step
    int64_t stepFrom_ = 0;
    std::vector<SkimMessage> candidates_, finished_;
};

}  // namespace rx
