#pragma once
// The receive geometry: the numbers the analysis, the waterfall, the print and
// the reader share, each named once with where it comes from.

namespace rx {

// The sound card runs at 11025 Hz, mono, in both directions.
inline constexpr int kSampleRate = 11025;
// A capture block; a tick takes one, two or four of them (see kSpeedProfiles).
inline constexpr int kBlockSamples = 4096;
inline constexpr double kBlockMs = 1000.0 * kBlockSamples / kSampleRate;

// The analysis averages each pair of samples before its transform, so the
// transform and the reader's samples run at half the card's rate.
inline constexpr double kAnalysisRate = kSampleRate / 2.0;  // 5512.5 Hz

// The transform: 4096 points in speed modes 0 and 1, 8192 in mode 2 and 16384
// in mode 3. An analysis step slides it by an eighth, so that a Hell pixel
// of modes 1 to 3 is two steps long.
inline constexpr int kBaseFftSize = 4096;
inline constexpr int kMaxFftSize = 16384;

// The window's two pictures: the waterfall, one row a step and 81 deep, and
// the print, scrolled two pixels a glyph column, tall enough for seven bands.
inline constexpr int kWaterfallHeight = 81;
inline constexpr int kPrintWidth = 521;
inline constexpr int kPrintHeight = 433;
inline constexpr int kBandRows = 56;

struct SpeedProfile {
    int FftSize;
    int BlocksPerTick;
    int HellImageHeight;  // the print's rows: one band in mode 0, seven in the others
};

// Indexed by the speed group's item index.
inline constexpr SpeedProfile kSpeedProfiles[4] = {
    {4096, 1, kBandRows}, {4096, 1, kPrintHeight}, {8192, 2, kPrintHeight}, {16384, 4, kPrintHeight}};

// Waterfall and print columns: 600, one 4096-point entry (1.3458 Hz) wide in
// every mode; the larger transforms give a column two or four entries.
inline constexpr int kColumns = 600;
inline constexpr double kColumnHz = kAnalysisRate / kBaseFftSize;
constexpr int EntriesPerColumn(int fftSize) { return fftSize / kBaseFftSize; }

// The frequency readout and the cursor: column x reads
// kReadoutFirstHz + x * kReadoutColumnHz, kColumnHz rounded as the readout has
// always shown it; the cursor's column for a tone at f Hz is
// (f - kReadoutFirstHz) * 600 / kReadoutSpanHz.
inline constexpr double kReadoutFirstHz = 700.1953;
inline constexpr double kReadoutColumnHz = 1.3458251;
inline constexpr double kReadoutSpanHz = 807.49497;

// Column 0 is entry 519 of 4096 points, about 700 Hz, so the 600 columns span
// 700 to 1507 Hz. At 8192 and 16384 points it starts at entry 1039 and 2079
// (519 times the entries a column has, plus all but one of them).
inline constexpr int kFirstEntry = 519;
constexpr int FirstEntry(int fftSize) {
    const int p = EntriesPerColumn(fftSize);
    return kFirstEntry * p + (p - 1);
}

// The print: seven bands of three columns each (one wide band of 41 columns
// in mode 0). A band is kBandRows high: a glyph column is 14 pixels of two
// analysis steps each, drawn twice, 28 rows apart.
inline constexpr int kPrintBands = 7;
inline constexpr int kBandColumns = 3;
inline constexpr int kPrintRows = 28;
// The first band starts this many columns left of PrintColumn, so the middle
// band (3) covers PrintColumn to PrintColumn + 2.
inline constexpr int kFirstBandOffset = -9;
constexpr long long BandFirstColumn(long long printColumn, int band) {
    return printColumn + kFirstBandOffset + kBandColumns * band;
}
// Mode 0's one band: 20 columns either side of PrintColumn.
inline constexpr int kWideBandReach = 20;
// The waterfall's red marks either side of the cursor: the wide band's edges
// in mode 0, just outside the seven bands in the others.
inline constexpr int kWideBandMarks = kWideBandReach;
inline constexpr int kBandsMarks = 12;

}  // namespace rx
