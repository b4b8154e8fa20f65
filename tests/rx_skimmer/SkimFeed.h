#pragma once
// Audio for the reader fed from the audio: stations sent by the transmitter's
// own synthesis, each at its tone, level and start, plus seeded white Gaussian
// noise of 3000 per sample (16-bit scale), through the analysis's pair
// averaging and transform, step by step into a Skimmer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rx/Analysis.h"
#include "rx/RxState.h"
#include "rx/Skimmer.h"
#include "rx/SpeedMode.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace testing_support {

constexpr double kSkimRate = 11025.0;
constexpr double kSkimNoise = 3000.0;

struct SkimStation {
    std::string text;
    double hz;
    double snrDb;          // key-down tone power over the noise power in 2500 Hz
    double startSeconds;
    double driftHz = 0;    // the tone moves by this from the first character to the last
};

// Tone amplitude for `snrDb` against kSkimNoise: the noise in 2500 Hz is
// sigma^2 * 2500 / 5512.5, the tone's power a^2 / 2.
inline double SkimAmplitude(double snrDb) {
    return std::sqrt(2.0 * kSkimNoise * kSkimNoise * 2500.0 / 5512.5 * std::pow(10.0, snrDb / 10.0));
}

inline std::vector<float> SkimSynth(int mode, const SkimStation& s) {
    rx::ResetRxState();
    tx::ResetTxState();
    tx::FillEdgeRamp();
    rx::SelectSpeedProfile(mode);
    std::vector<float> out;
    auto& t = tx::Tx();
    for (size_t i = 0; i < s.text.size(); ++i) {
        const double f = s.hz + s.driftHz * static_cast<double>(i) / std::max<double>(1.0, s.text.size() - 1.0);
        rx::Rx().PhaseIncrement = static_cast<float>(6.2831852 * f / kSkimRate);
        tx::SendHellChar(static_cast<uint8_t>(s.text[i]));
        for (; t.TxRead != t.TxWrite; ++t.TxRead) out.push_back(t.TxRing[t.TxRead & tx::kTxRingMask] / 30000.0f);
    }
    return out;
}

// `seconds` of audio in speed mode `mode` (the sender's clock `ppm` fast) into
// `reader`, then Finish(). Time stamps count from 0 at the recording's start.
inline void SkimReceive(rx::Skimmer& reader, int mode, const std::vector<SkimStation>& stations, double seconds,
                        unsigned seed, double ppm = 0) {
    std::vector<std::vector<float>> sigs;
    for (const SkimStation& s : stations) sigs.push_back(SkimSynth(mode, s));
    rx::ResetRxState();
    rx::SelectSpeedProfile(mode);
    const int n = rx::Rx().FftSize;
    rx::BuildHannWindow(n);
    reader.Reset(mode);
    std::vector<int32_t> window(static_cast<size_t>(n), 0);
    std::vector<int32_t> raw;  // a step's samples as heard, for the reader
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, kSkimNoise);
    const int s = n / 8;
    const int64_t steps = static_cast<int64_t>(seconds * kSkimRate / (2 * s));
    const double rate = 1.0 + ppm * 1e-6;
    int64_t sample = 0;
    for (int64_t k = 0; k < steps; ++k) {
        std::memmove(window.data(), window.data() + s, sizeof(int32_t) * static_cast<size_t>(n - s));
        raw.clear();
        for (int j = n - s; j < n; ++j) {
            int32_t pair[2];
            for (int32_t& v : pair) {
                double x = noise(rng);
                for (size_t i = 0; i < sigs.size(); ++i) {
                    const double t = (sample / kSkimRate - stations[i].startSeconds) * kSkimRate * rate;
                    if (t >= 0 && t + 1 < sigs[i].size()) {
                        const size_t a = static_cast<size_t>(t);
                        const double f = t - a;
                        x += (sigs[i][a] * (1 - f) + sigs[i][a + 1] * f) * SkimAmplitude(stations[i].snrDb);
                    }
                }
                v = static_cast<int32_t>(std::clamp(std::lround(x), -32768L, 32767L));
                raw.push_back(v);
                ++sample;
            }
            window[static_cast<size_t>(j)] = (pair[0] + pair[1]) / 2;
        }
        float* data = rx::Rx().FftData;
        const float* w = rx::Rx().HannWindow;
        for (int i = 0; i < n; ++i) {
            data[2 * i + 1] = static_cast<float>(static_cast<double>(window[static_cast<size_t>(i)]) * w[i + 1]);
            data[2 * i + 2] = 0.0f;
        }
        rx::Fft(data, n);
        reader.Step(raw.data(), 2 * s, data, static_cast<rx::UtcMs>(std::llround(sample * 1000.0 / kSkimRate)));
    }
    reader.Finish();
}

}  // namespace testing_support
