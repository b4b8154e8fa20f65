// The analysis transform: the radix-2 butterflies, every stored value a float,
// each butterfly's two products summed in double (a product of two floats is
// exact there) and rounded once to float. Summed in extended precision they
// would round differently about once in 2^29 sums (a double halfway between two
// floats), and x87 arithmetic cannot be vectorised: this runs twice as fast.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "rx/Analysis.h"
#include "rx/Vectors.h"

namespace rx {
namespace {

constexpr double kTwoPi = 6.2831852;  // the value of 2*pi the window and tones use

// Everything that depends on the size alone, made once per size (a mode change
// switches between three): every stage's twiddle factors end to end, where the
// bit reversal takes each entry from, and split re/im arrays for the stages.
struct FftPlan {
    int nn = 0;
    std::vector<size_t> first;  // where each stage's factors start
    std::vector<double> twr, twi;
    std::vector<int> from;
    std::vector<float> re, im;
};

// The factors come from the two-term recurrence in extended precision, a serial
// chain that cost about a third of a transform when made each time; they are
// floats, kept widened.
FftPlan& PlanFor(int nn) {
    thread_local std::vector<FftPlan> made;
    for (FftPlan& p : made)
        if (p.nn == nn) return p;
    FftPlan p;
    p.nn = nn;
    const int n = 2 * nn;
    for (int mmax = 2; n > mmax; mmax *= 2) {
        const float theta = static_cast<float>(static_cast<long double>(kTwoPi) / mmax);
        float wtemp = static_cast<float>(std::sin(static_cast<double>(0.5L * theta)));
        const float wpr = static_cast<float>(-2.0L * wtemp * wtemp);
        const float wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
        p.first.push_back(p.twr.size());
        float wr = 1.0f;
        float wi = 0.0f;
        for (int k = 0; k < mmax / 2; ++k) {
            p.twr.push_back(wr);
            p.twi.push_back(wi);
            wtemp = wr;
            wr = static_cast<float>(static_cast<long double>(wr) * wpr - static_cast<long double>(wi) * wpi + wr);
            wi = static_cast<float>(static_cast<long double>(wi) * wpr + static_cast<long double>(wtemp) * wpi + wi);
        }
    }
    // The swaps of the bit reversal as a table: entry q comes from from[q].
    p.from.resize(static_cast<size_t>(nn));
    for (int q = 0; q < nn; ++q) p.from[static_cast<size_t>(q)] = q;
    int j = 1;
    for (int i = 1; i <= n; i += 2) {
        if (j > i) std::swap(p.from[static_cast<size_t>((j - 1) / 2)], p.from[static_cast<size_t>((i - 1) / 2)]);
        int m = n / 2;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    p.re.assign(static_cast<size_t>(nn), 0.0f);
    p.im.assign(static_cast<size_t>(nn), 0.0f);
    made.push_back(std::move(p));
    return made.back();
}

// len butterflies with consecutive twiddles, len a multiple of 4: entries of
// (ar, ai) against those of (br, bi).
void Butterflies(float* ar, float* ai, float* br, float* bi, const double* wr, const double* wi, int len) {
    for (int t = 0; t < len; t += 4) {
        const F4 x4 = Load<F4>(br + t), y4 = Load<F4>(bi + t);
        D2 pr[2], pi[2];
        for (int h = 0; h < 2; ++h) {
            const D2 c = Load<D2>(wr + t + 2 * h), d = Load<D2>(wi + t + 2 * h);
            const D2 x = h == 0 ? __builtin_convertvector(__builtin_shufflevector(x4, x4, 0, 1), D2)
                                : __builtin_convertvector(__builtin_shufflevector(x4, x4, 2, 3), D2);
            const D2 y = h == 0 ? __builtin_convertvector(__builtin_shufflevector(y4, y4, 0, 1), D2)
                                : __builtin_convertvector(__builtin_shufflevector(y4, y4, 2, 3), D2);
            pr[h] = c * x - d * y;
            pi[h] = c * y + d * x;
        }
        const F4 tr = __builtin_shufflevector(__builtin_convertvector(pr[0], F2), __builtin_convertvector(pr[1], F2),
                                              0, 1, 2, 3);
        const F4 ti = __builtin_shufflevector(__builtin_convertvector(pi[0], F2), __builtin_convertvector(pi[1], F2),
                                              0, 1, 2, 3);
        const F4 xr = Load<F4>(ar + t), xi = Load<F4>(ai + t);
        Store(br + t, xr - tr);
        Store(bi + t, xi - ti);
        Store(ar + t, xr + tr);
        Store(ai + t, xi + ti);
    }
}

// One butterfly on its own, for the first two stages.
inline void Butterfly(float& ar, float& ai, float& br, float& bi, double wr, double wi) {
    const float tr = static_cast<float>(wr * br - wi * bi);
    const float ti = static_cast<float>(wr * bi + wi * br);
    const float xr = ar, xi = ai;
    br = xr - tr;
    bi = xi - ti;
    ar = xr + tr;
    ai = xi + ti;
}

}  // namespace

void Fft(float* data, int nn) {
    FftPlan& plan = PlanFor(nn);
    float* re = plan.re.data();
    float* im = plan.im.data();
    const int* from = plan.from.data();

    // The bit reversal, then the butterflies stage by stage, h to a block. The
    // butterflies of one stage are independent, so their order changes nothing.
    // The first two stages, with blocks of two and four, go with the reversal.
    if (nn < 4) {
        for (int q = 0; q < nn; ++q) {
            re[q] = data[2 * from[q] + 1];
            im[q] = data[2 * from[q] + 2];
        }
        if (nn == 2) Butterfly(re[0], im[0], re[1], im[1], 1.0, 0.0);
    } else {
        const double w1r = plan.twr[plan.first[1] + 1], w1i = plan.twi[plan.first[1] + 1];
        for (int q = 0; q < nn; q += 4) {
            float r[4], i[4];
            for (int e = 0; e < 4; ++e) {
                r[e] = data[2 * from[q + e] + 1];
                i[e] = data[2 * from[q + e] + 2];
            }
            Butterfly(r[0], i[0], r[1], i[1], 1.0, 0.0);
            Butterfly(r[2], i[2], r[3], i[3], 1.0, 0.0);
            Butterfly(r[0], i[0], r[2], i[2], 1.0, 0.0);
            Butterfly(r[1], i[1], r[3], i[3], w1r, w1i);
            std::memcpy(re + q, r, sizeof r);
            std::memcpy(im + q, i, sizeof i);
        }
    }
    int stage = 2;
    for (int h = 4; h < nn; h *= 2, ++stage) {
        const double* wr = plan.twr.data() + plan.first[static_cast<size_t>(stage)];
        const double* wi = plan.twi.data() + plan.first[static_cast<size_t>(stage)];
        for (int b = 0; b < nn; b += 2 * h) Butterflies(re + b, im + b, re + b + h, im + b + h, wr, wi, h);
    }

    for (int q = 0; q < nn; ++q) {
        data[2 * q + 1] = re[q];
        data[2 * q + 2] = im[q];
    }
}

}  // namespace rx
