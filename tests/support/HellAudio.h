#pragma once
// Hell audio made by the transmitter's own glyph synthesis, and a receiver
// without a window: the capture ring, the analysis ticks and the print image,
// read back with the print reader.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "rx/Analysis.h"
#include "rx/Capture.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "rx_analysis/FakeSpeedControls.h"
#include "support/HellReader.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace testing_support {

// Receive and transmit state of a fresh program in speed item `item` with the
// cursor at 1000 Hz; sensitivity 6 prints a full-level signal black.
inline void TuneReceiver(int item = 1, int sensitivity = 6) {
    rx::ResetRxState();
    tx::ResetTxState();
    tx::FillEdgeRamp();
    rx::FillGreyPalette();
    rx::ComputeScrollRects(600, 81, 521, 433);
    rx::Rx().HellRow = 27;
    FakeSpeedControls controls;
    controls.item = item;
    controls.sensitivity = sensitivity;
    controls.threshold = 0;
    rx::Rx().FirstSetUp = true;
    rx::ApplySpeedMode(controls);
}

// `text` as the transmitter sends it, between `leadSeconds` of silence on each side.
inline std::vector<int16_t> HellAudio(const std::string& text, double leadSeconds = 1.0) {
    std::vector<int16_t> audio(static_cast<size_t>(leadSeconds * 11025), 0);
    auto& t = tx::Tx();
    for (char ch : text) {
        tx::SendHellChar(static_cast<uint8_t>(ch));
        for (; t.TxRead != t.TxWrite; ++t.TxRead) audio.push_back(t.TxRing[t.TxRead & tx::kTxRingMask]);
    }
    audio.insert(audio.end(), static_cast<size_t>(leadSeconds * 11025), 0);
    return audio;
}

// The receiver's analysis and print, fed from the capture ring.
class PrintReceiver {
public:
    explicit PrintReceiver(int item = 1) : item_(item) {}
    // Analyses what the ring holds (a tick whenever it has work).
    void Tick() {
        while (rx::TickHasWork(item_)) rx::RunTick(item_, waterfall, print);
    }
    // Pushes samples into the ring block by block, as the capture pump does.
    void Feed(const std::vector<int16_t>& audio) {
        for (size_t pos = 0; pos + rx::kBlockSamples <= audio.size(); pos += rx::kBlockSamples) {
            auto& r = rx::Rx();
            std::copy_n(audio.begin() + static_cast<long>(pos), rx::kBlockSamples,
                        r.CaptureRing[r.CaptureWrite % rx::kCaptureSlots]);
            r.CaptureWrite++;
            r.CaptureReady = 1;
            Tick();
        }
    }
    // The print of `band`; `lastPixels` > 0 reads only that many of the newest
    // pixel columns, so that a short text is most of what the reader sees.
    HellReading Read(int band = 3, int lastPixels = 0) const {
        const int width = print.Width();
        const int from = lastPixels > 0 && lastPixels < width ? width - lastPixels : 0;
        return ReadHellPrint(width - from, [&](int x, int y) { return print.Pixel(x + from, y); }, band);
    }

    platform::MemoryCanvas waterfall{600, 81};
    platform::MemoryCanvas print{521, 433};

private:
    int item_;
};

// `lead` silent samples, the glyph audio of `text` in speed mode `mode` times
// `level`, then `tail` silent samples. Leaves the receive and transmit state reset.
inline std::vector<int16_t> MakeHellAudio(int mode, const std::string& text, double level, int lead, int tail) {
    rx::ResetRxState();
    tx::ResetTxState();
    rx::SelectSpeedProfile(mode);
    rx::Rx().CursorFrequency = 1000.0f;
    rx::SetTxFrequency(1000.0f);
    tx::FillEdgeRamp();
    std::vector<int16_t> out(static_cast<size_t>(lead), 0);
    for (char ch : text) {
        tx::SendHellChar(static_cast<uint8_t>(ch));
        auto& t = tx::Tx();
        for (; t.TxRead != t.TxWrite; ++t.TxRead) {
            const double v = t.TxRing[t.TxRead & tx::kTxRingMask] * level;
            out.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
        }
    }
    out.insert(out.end(), static_cast<size_t>(tail), 0);
    rx::ResetRxState();
    tx::ResetTxState();
    return out;
}

}  // namespace testing_support
