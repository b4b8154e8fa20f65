// libsoxr behind RateConverter.
#include "platform/linux/RateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>

namespace platform {

RateConverter::~RateConverter() {
    if (soxr_) soxr_delete(soxr_);
}

bool RateConverter::Setup(double inRate, double outRate) {
    if (soxr_) soxr_delete(soxr_);
    soxr_ = nullptr;
    if (inRate <= 0 || outRate <= 0) return false;
    if (inRate == outRate) return true;
    // No dither: the samples that come out are the conversion's and nothing else.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    // 16-bit quality suits 16-bit samples; more only costs CPU on small machines.
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_16_BITQ, 0);
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inRate, outRate, 1, &error, &io, &q, &rt);
    if (error) {
        if (soxr_) soxr_delete(soxr_);
        soxr_ = nullptr;
        return false;
    }
    return true;
}

size_t RateConverter::Process(const int16_t* in, size_t n, size_t* used, int16_t* out, size_t max) {
    if (!soxr_) {
        size_t k = in ? std::min(n, max) : 0;
        if (k) std::memcpy(out, in, k * sizeof(int16_t));
        if (used) *used = k;
        return k;
    }
    size_t idone = 0, odone = 0;
    soxr_process(soxr_, in, in ? n : 0, &idone, out, max, &odone);
    if (used) *used = idone;
    return odone;
}

void RateConverter::Clear() {
    if (soxr_) soxr_clear(soxr_);
}

}  // namespace platform
