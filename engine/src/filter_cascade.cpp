// Filter cascade: second-order sections designed in double, processed in
// place through six-sample block matrices.
#include "mbc_engine.h"

#include "allocation.h"
#include "filter_design.h"
#include "filter_kernel.h"

#include <cmath>
#include <complex>
#include <cstring>

namespace
{

using mbc::Biquad;

// A section stores no a0, so the Biquad it yields is normalised with a0 = 1, the same value
// getSections and getTransferFunction write out.
Biquad coefficientsOf (const MbcFilterSection& s) { return { s.b0, s.b1, s.b2, s.a1, s.a2 }; }

// Coefficient writes in this file go through here, so the block matrix the kernel runs on is
// rebuilt with each change; s1 and s2 are not touched.
void setCoefficients (MbcFilterSection& s, const Biquad& c)
{
    s.b0 = c.b0;
    s.b1 = c.b1;
    s.b2 = c.b2;
    s.a1 = c.a1;
    s.a2 = c.a2;
    mbc::computeBlockMatrix (c, s.matrix);
}

// Grows the section array to hold `needed` sections, keeping the first `count`.
int32_t reserve (MbcFilter* f, int64_t needed)
{
    // needed is 64-bit, so count plus the design's section count cannot wrap; values past
    // INT32_MAX are refused before the narrowing cast.
    if (needed <= f->capacity)
        return MBC_OK;
    if (needed > INT32_MAX)
        return MBC_ERR_ALLOC;
    // When growCopy fails, f keeps its old sections pointer and capacity.
    MbcFilterSection* grown = mbc::growCopy (f->allocator, f->sections, f->count, needed);
    if (grown == nullptr)
        return MBC_ERR_ALLOC;
    f->sections = grown;
    f->capacity = static_cast<int32_t> (needed);
    return MBC_OK;
}

// Passed as the void* context through designButterworth and designAllpass to appendSection.
struct Appender
{
    MbcFilter* filter;
    // Stays -1 if the design appended nothing.
    int32_t lastIndex; // section touched by the latest append
};

// The primitive under every design: merge a first-order section into the
// earliest first-order one, or append (growing by one if full).
int32_t appendSection (void* context, const Biquad& section)
{
    Appender& app = *static_cast<Appender*> (context);
    MbcFilter* f = app.filter;
    // The product of two first-order sections replaces the earlier one, so count does not grow.
    // For example, a second-order Linkwitz-Riley highpass is two first-order Butterworths: the
    // second merges into the first's slot, and lastIndex names that slot.
    if (mbc::isFirstOrder (section))
        for (int32_t k = 0; k < f->count; ++k)
            if (mbc::isFirstOrder (coefficientsOf (f->sections[k])))
            {
                setCoefficients (f->sections[k], mbc::multiplyFirstOrder (coefficientsOf (f->sections[k]), section));
                app.lastIndex = k;
                return MBC_OK;
            }

    // This path is reached only when reserve did not cover the design; it grows one slot at a time
    // and allocates.
    if (f->count == f->capacity)
    {
        MbcFilterSection* grown = mbc::growCopy (f->allocator, f->sections, f->capacity, int64_t { f->capacity } + 1);
        if (grown == nullptr)
            return MBC_ERR_ALLOC;
        f->sections = grown;
        f->capacity += 1;
    }
    // The slot keeps its state: a redesign does not reset the filter memory.
    setCoefficients (f->sections[f->count], section);
    // The index is taken before the increment, so it names the slot just written.
    app.lastIndex = f->count++;
    return MBC_OK;
}

int32_t addButterworth (MbcFilter* f, bool highpass, int32_t order, double w, int32_t* lastIndex)
{
    // Reserving before designing means a failed allocation returns with the cascade unchanged.
    if (const int32_t result = reserve (f, int64_t { f->count } + mbc::butterworthSectionCount (order)))
        return result;
    Appender app { f, -1 };
    const int32_t result = mbc::designButterworth (highpass, order, w, appendSection, &app);
    // Reported even when the design failed, so it may name a section written before the failure.
    if (lastIndex != nullptr)
        *lastIndex = app.lastIndex;
    return result;
}

void destroy (MbcFilter* f)
{
    if (f == nullptr)
        return;
    mbc::releaseBlock (f->allocator, f->sections);
    mbc::destroyObject (f);
}

// Audio thread: no allocation, no locks.
int32_t process (MbcFilter* f, float* buffer, int32_t numSamples)
{
    if (f == nullptr || buffer == nullptr)
        return MBC_ERR_NULL;
    if (numSamples < 0)
        return MBC_ERR_INVALID;
    // Zero samples or an empty cascade leave the buffer untouched; otherwise the kernel filters it
    // in place through all count sections.
    if (numSamples > 0 && f->count > 0)
        f->kernel (f->sections, f->count, buffer, numSamples);
    return MBC_OK;
}

int32_t reset (MbcFilter* f)
{
    if (f == nullptr)
        return MBC_ERR_NULL;
    // Only filter memory is zeroed; coefficients and block matrices stay.
    for (int32_t k = 0; k < f->count; ++k)
        f->sections[k].s1 = f->sections[k].s2 = 0.0;
    return MBC_OK;
}

int32_t clear (MbcFilter* f)
{
    if (f == nullptr)
        return MBC_ERR_NULL;
    // Capacity and the array are kept, so later appends reuse these slots along with their old s1
    // and s2.
    f->count = 0;
    return MBC_OK;
}

int sectionDegree (const Biquad& s)
{
    // Trimming each section to its true degree keeps the products in getTransferFunction free of
    // zero top terms.
    return mbc::isPureGain (s) ? 0 : (mbc::isFirstOrder (s) ? 1 : 2);
}

// p (degree d) := p * q (degree e), in place; p has room for d + e + 1 terms.
void multiplyInPlace (double* p, int64_t d, const double* q, int e)
{
    // Walking i downward means p[i - j] is still the old value when read. Example: p = 1 + z (d =
    // 1), q = 1 + z (e = 1) gives p[2] = 1, p[1] = 2, p[0] = 1.
    for (int64_t i = d + e; i >= 0; --i)
    {
        double sum = 0.0;
        for (int j = 0; j <= e; ++j)
            if (i - j >= 0 && i - j <= d)
                sum += q[j] * p[i - j];
        p[i] = sum;
    }
}

int32_t getTransferFunction (MbcFilter* f, double* numerator, double* denominator, int32_t* degree)
{
    if (f == nullptr || numerator == nullptr || denominator == nullptr || degree == nullptr)
        return MBC_ERR_NULL;
    // On entry *degree is the caller's capacity; the degree is summed first so nothing is written
    // when it is too small.
    int64_t total = 0;
    for (int32_t k = 0; k < f->count; ++k)
        total += sectionDegree (coefficientsOf (f->sections[k]));
    if (total > *degree)
        return MBC_ERR_CAPACITY;

    numerator[0] = denominator[0] = 1.0;
    int64_t d = 0;
    for (int32_t k = 0; k < f->count; ++k)
    {
        const MbcFilterSection& s = f->sections[k];
        const int e = sectionDegree (coefficientsOf (s));
        // multiplyInPlace reads only the first e + 1 entries, so a pure-gain section scales the
        // numerator by b0 and multiplies the denominator by 1.
        const double b[3] = { s.b0, s.b1, s.b2 };
        const double a[3] = { 1.0, s.a1, s.a2 };
        multiplyInPlace (numerator, d, b, e);
        multiplyInPlace (denominator, d, a, e);
        d += e;
    }
    *degree = static_cast<int32_t> (d);
    return MBC_OK;
}

int32_t getSections (MbcFilter* f, double* b, double* a, int32_t* count)
{
    if (f == nullptr || b == nullptr || a == nullptr || count == nullptr)
        return MBC_ERR_NULL;
    const int64_t needed = 3 * int64_t { f->count };
    // Three entries per section in each of b and a; *count is the capacity on entry and the number
    // written on return.
    if (*count < needed)
        return MBC_ERR_CAPACITY;
    for (int32_t k = 0; k < f->count; ++k)
    {
        const MbcFilterSection& s = f->sections[k];
        b[3 * k] = s.b0;
        b[3 * k + 1] = s.b1;
        b[3 * k + 2] = s.b2;
        a[3 * k] = 1.0;
        a[3 * k + 1] = s.a1;
        a[3 * k + 2] = s.a2;
    }
    *count = static_cast<int32_t> (needed);
    return MBC_OK;
}

// Product of N(z)/D(z) at z = e^(-jx): the conjugate of the usual response.
int32_t getResponse (MbcFilter* f, double x, double* re, double* im)
{
    if (f == nullptr || re == nullptr || im == nullptr)
        return MBC_ERR_NULL;
    // The negated test also rejects NaN.
    if (! (x >= -10.0 && x <= 10.0))
        return MBC_ERR_INVALID;
    // std::polar (1, x) is e^(jx), used as z^-1.
    const std::complex<double> zInv = std::polar (1.0, x);
    const std::complex<double> zInv2 = zInv * zInv;
    std::complex<double> h = 1.0;
    for (int32_t k = 0; k < f->count; ++k)
    {
        const MbcFilterSection& s = f->sections[k];
        h *= (s.b0 + s.b1 * zInv + s.b2 * zInv2) / (1.0 + s.a1 * zInv + s.a2 * zInv2);
    }
    *re = h.real();
    *im = h.imag();
    return MBC_OK;
}

int32_t addButterworthLowpass (MbcFilter* f, int32_t order, double w)
{
    if (f == nullptr)
        return MBC_ERR_NULL;
    if (order < 1 || ! mbc::validFrequency (w))
        return MBC_ERR_INVALID;
    return addButterworth (f, false, order, w, nullptr);
}

int32_t addButterworthHighpass (MbcFilter* f, int32_t order, double w)
{
    if (f == nullptr)
        return MBC_ERR_NULL;
    if (order < 1 || ! mbc::validFrequency (w))
        return MBC_ERR_INVALID;
    return addButterworth (f, true, order, w, nullptr);
}

bool validEvenOrder (int32_t order) { return order >= 2 && order % 2 == 0; }

int32_t addLinkwitzRileyLowpass (MbcFilter* f, int32_t order, double w)
{
    if (f == nullptr)
        return MBC_ERR_NULL;
    if (! validEvenOrder (order) || ! mbc::validFrequency (w))
        return MBC_ERR_INVALID;
    // An order-N Linkwitz-Riley is two identical order-N/2 Butterworths in cascade, e.g. order 4
    // becomes two second-order sections.
    if (const int32_t result = addButterworth (f, false, order / 2, w, nullptr))
        return result;
    return addButterworth (f, false, order / 2, w, nullptr);
}

int32_t addLinkwitzRileyHighpass (MbcFilter* f, int32_t order, double w)
{
    if (f == nullptr)
        return MBC_ERR_NULL;
    if (! validEvenOrder (order) || ! mbc::validFrequency (w))
        return MBC_ERR_INVALID;
    if (const int32_t result = addButterworth (f, true, order / 2, w, nullptr))
        return result;
    int32_t last = -1;
    if (const int32_t result = addButterworth (f, true, order / 2, w, &last))
        return result;
    // For odd N/2 (orders 2, 6, ...), negating one section's numerator flips the sign of the whole
    // highpass. last names the section the second design wrote or merged into.
    if ((order / 2) % 2 != 0 && last >= 0)
    {
        // With this sign the lowpass and highpass sum to an allpass.
        MbcFilterSection& s = f->sections[last];
        setCoefficients (s, { -s.b0, -s.b1, -s.b2, s.a1, s.a2 });
    }
    return MBC_OK;
}

int32_t addAllpass (MbcFilter* f, int32_t order, double w)
{
    if (f == nullptr)
        return MBC_ERR_NULL;
    if (! validEvenOrder (order) || ! mbc::validFrequency (w))
        return MBC_ERR_INVALID;
    // Allpass sections go through appendSection too, so first-order ones merge like Butterworth
    // ones.
    if (const int32_t result = reserve (f, int64_t { f->count } + mbc::allpassSectionCount (order)))
        return result;
    Appender app { f, -1 };
    return mbc::designAllpass (order, w, appendSection, &app);
}

} // namespace

extern "C" MbcFilter* mbcFilterCreate (const MbcAllocator* allocator)
{
    MbcFilter* f = mbc::createObject<MbcFilter> (allocator);
    if (f == nullptr)
        return nullptr;
    f->destroy = destroy;
    f->process = process;
    f->reset = reset;
    f->clear = clear;
    f->getTransferFunction = getTransferFunction;
    f->getSections = getSections;
    f->getResponse = getResponse;
    f->addButterworthLowpass = addButterworthLowpass;
    f->addButterworthHighpass = addButterworthHighpass;
    f->addLinkwitzRileyLowpass = addLinkwitzRileyLowpass;
    f->addLinkwitzRileyHighpass = addLinkwitzRileyHighpass;
    f->addAllpass = addAllpass;
    // The kernel variant is fixed at creation; process calls it with the section array and count.
    f->kernel = mbc::blockKernel (mbc::KernelVariant::best);
    return f;
}
