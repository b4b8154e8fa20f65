#pragma once
// Sample-rate conversion of 16-bit mono audio through libsoxr, for sound devices
// and files that do not run at the receiver's 11025 Hz. Equal rates pass the
// samples through untouched.
#include <cstddef>
#include <cstdint>

struct soxr;

namespace platform {

class RateConverter {
public:
    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Converts from `inRate` to `outRate` samples per second (fractional rates
    // carry a sound card's clock error). false when libsoxr refuses them.
    bool Setup(double inRate, double outRate);
    bool Passthrough() const { return soxr_ == nullptr; }
    // Converts up to `n` input samples into at most `max` output samples; `used`
    // says how many input samples were taken. A null `in` drains what the filter
    // still holds at the end of a signal. Returns the output count. Allocates
    // nothing once the first call has run.
    size_t Process(const int16_t* in, size_t n, size_t* used, int16_t* out, size_t max);
    // Forgets the signal so far, as for a fresh stream.
    void Clear();

private:
    soxr* soxr_ = nullptr;
};

}  // namespace platform
