/*
 * Weighted sums of pixels in fixed point, first along a row and then down rows. filterRow() turns
 * source pixels into 16-bit channels with extra precision; these become pixels either at once in
 * blendRows(), when a window's rows are all at hand, or row by row through accumulate() and then
 * packSums(). Where a function has several loops, the widest runs first and the next goes on from
 * the output it reached. Every path rounds at the same two points with the same constants, so a
 * change to the arithmetic of one loop has to be made in its counterparts too.
 */
#include "ResampleKernels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#    include <immintrin.h>
// The AVX2 functions need the target attribute and __builtin_cpu_supports(), which GCC and Clang
// provide; elsewhere the narrower loops do all the work.
#    define ZINOSKOP_AVX2 1
#endif

namespace picture::raster::kernels {

namespace {

// Filtered rows keep rowBits of a horizontal sum's weightBits; a vertical sum has both.
constexpr int sumBits = weightBits + rowBits;
// Half of what the following shift drops, so that the shift rounds to nearest: 128 before a shift
// by 8 here, 524288 before one by 20 below. With weights adding up to 16384, a channel of 255
// becomes 16320 in a filtered row, which is 255 * 64, and 255 again after the vertical sum.
constexpr std::int32_t rowHalf = 1 << (weightBits - rowBits - 1);
constexpr std::int32_t sumHalf = 1 << (sumBits - 1);

// A pixel from channel sums: clamped to 0..255, colours to alpha.
std::uint32_t pixelOf(const std::int32_t *s)
{
    // The shift keeps the sign, so a sum that negative weights pull below zero ends at 0 instead
    // of wrapping round to a bright value.
    const auto level = [&](int c, int top) {
        return std::uint32_t(std::clamp((s[c] + sumHalf) >> sumBits, 0, top));
    };
    // Alpha comes first because it is the upper limit of the colours: with an alpha of 128, a
    // colour that comes out at 140 is cut to 128, which keeps the pixel validly premultiplied.
    const std::uint32_t a = level(3, 255);
    const int top = int(a);
    return a << 24 | level(2, top) << 16 | level(1, top) << 8 | level(0, top);
}

#if defined(__SSE2__)
// Two weights side by side, as _mm_madd_epi16 pairs them.
__m128i weightPair(const std::int16_t *w)
{
    // Copied rather than read through a cast pointer, as a weight need not lie on a 4-byte
    // boundary. Both w[0] and w[1] must exist.
    std::int32_t pair = 0;
    std::memcpy(&pair, w, sizeof pair);
    return _mm_set1_epi32(pair);
}

// For the last weight of an odd count. Going through uint16 keeps a negative weight's sign out of
// the upper half: -2 becomes 0x0000fffe, so the partner's weight is 0.
__m128i weightAlone(std::int16_t w)
{
    return _mm_set1_epi32(std::int32_t(std::uint16_t(w)));
}

// Rounds sums of 4 + 4 channels to two pixels, clamped to 0..255 and colours to alpha.
std::uint64_t twoPixels(__m128i lo, __m128i hi)
{
    const __m128i half = _mm_set1_epi32(sumHalf);
    lo = _mm_srai_epi32(_mm_add_epi32(lo, half), sumBits);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, half), sumBits);
    // The two saturating packs clamp just as pixelOf() does, 300 to 255 and -5 to 0, and leave
    // both pixels in the low 8 bytes.
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
    // Alpha is copied into all four bytes of its pixel, 0x80 becoming 0x80808080, so that one
    // bytewise minimum limits the three colours and leaves alpha itself as it was.
    __m128i alpha = _mm_srli_epi32(bytes, 24);
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    bytes = _mm_min_epu8(bytes, alpha);
    std::uint64_t out = 0;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&out), bytes);
    return out;
}
#endif

#if defined(ZINOSKOP_AVX2)
// Most x86-64 machines in use have AVX2, which the build may not assume: these take two outputs
// at a time where the SSE2 loops take one, with the same sums, so the same bits.
bool haveAvx2()
{
    // The processor is asked once, at the first call; the initialisation of a local static is
    // thread-safe, so bands may filter side by side.
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}

// Two outputs' weight pairs: the first output's in the low lane, the second's in the high.
__attribute__((target("avx2"))) __m256i weightPairs(const std::int16_t *a, const std::int16_t *b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(weightPair(a)), weightPair(b), 1);
}

// Two pixels' bytes to c0 d0 c1 d1 c2 d2 c3 d3, in each half.
__attribute__((target("avx2"))) __m128i pairUp()
{
    return _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
}

// Pixels k and k + 1 of one output in the low half, of the next output in the high.
__attribute__((target("avx2"))) __m256i pixelPairs(const std::uint32_t *p, const std::uint32_t *q)
{
    // Two pixels are read at p and two at q, no more. Multiplied with weightPairs() by madd, each
    // 32-bit lane then holds one channel of pixel k times its weight plus the same channel of
    // pixel k + 1 times its own.
    const __m128i both = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q)));
    return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(both, pairUp()));
}

// Reads a single pixel at each pointer, since the one after it may lie beyond the row. Each
// channel fills 32 bits with a zero upper half, so madd gives channel times weight and nothing
// else.
__attribute__((target("avx2"))) __m256i pixelsAlone(const std::uint32_t *p, const std::uint32_t *q)
{
    return _mm256_cvtepu8_epi32(_mm_unpacklo_epi32(_mm_cvtsi32_si128(std::int32_t(*p)),
                                                   _mm_cvtsi32_si128(std::int32_t(*q))));
}

// Two outputs' sums rounded into filtered-row channels at `out`.
__attribute__((target("avx2"))) void storeTwo(__m256i sum, std::int16_t *out)
{
    sum = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(rowHalf)),
                            weightBits - rowBits);
    // The pack works within each lane and leaves the quarters as first, first, second, second;
    // 0x08 picks quarters 0 and 2, which puts the two outputs next to each other.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(sum, sum), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(packed));
}

// Outputs x and x + 1 of filterRow(), from x even; returns how far it got.
__attribute__((target("avx2"))) int filterRowAvx2(const std::uint32_t *pixels, const int *first,
                                                  const std::int16_t *weights, int count, int width,
                                                  std::int16_t *out)
{
    int x = 0;
    // Short filters (reductions to more than half): both outputs' weights read at once, 8 an
    // output, reaching into the next output's, which exists.
    if (count >= 4 && count <= 8) {
        const __m256i low = _mm256_set1_epi32(0xffff);
        // The second load runs 8 - count weights past those of output x + 1, so output x + 2 must
        // exist and have at least that many. This is why count starts at 4: there the load takes
        // all 4 of the next output's weights, and with 5 it takes 3.
        for (; x + 2 < width; x += 2) {
            const std::uint32_t *p = pixels + first[x];
            const std::uint32_t *q = pixels + first[x + 1];
            const std::int16_t *w = weights + std::size_t(x) * count;
            const __m256i both = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + count)), 1);
            // Each shuffle repeats one pair of weights across its lane: 0 and 1, then 2 and 3, 4
            // and 5, 6 and 7. Pairs beyond count hold the next output's weights and must not be
            // used whole.
            const __m256i pairs[4] = {_mm256_shuffle_epi32(both, 0x00),
                                      _mm256_shuffle_epi32(both, 0x55),
                                      _mm256_shuffle_epi32(both, 0xaa),
                                      _mm256_shuffle_epi32(both, 0xff)};
            __m256i sum = _mm256_madd_epi16(pixelPairs(p, q), pairs[0]);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pixelPairs(p + 2, q + 2), pairs[1]));
            // Counts 4 and 5 have two whole pairs, 6 and 7 three, and 8 four; the odd weight of 5
            // or 7 is added separately below.
            if (count >= 6)
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pixelPairs(p + 4, q + 4), pairs[2]));
            if (count == 8)
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pixelPairs(p + 6, q + 6), pairs[3]));
            if (count % 2 != 0) {
                // The last weight alone: its pair's other half, the next weight, cleared.
                const int k = count - 1;
                const __m256i alone = _mm256_and_si256(pairs[k / 2], low);
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pixelsAlone(p + k, q + k), alone));
            }
            storeTwo(sum, out + 4 * std::size_t(x));
        }
    }
    // Takes every other count, and the last pair that the loop above may not touch: with a width
    // of 6 that loop stops at x = 4, and outputs 4 and 5 are made here, with no weight read beyond
    // their own.
    for (; x + 1 < width; x += 2) {
        const std::uint32_t *p = pixels + first[x];
        const std::uint32_t *q = pixels + first[x + 1];
        const std::int16_t *w = weights + std::size_t(x) * count;
        const std::int16_t *v = w + count;
        __m256i sum = _mm256_setzero_si256();
        int k = 0;
        for (; k + 1 < count; k += 2)
            sum = _mm256_add_epi32(sum,
                                   _mm256_madd_epi16(pixelPairs(p + k, q + k),
                                                     weightPairs(w + k, v + k)));
        if (k < count) {
            const __m256i alone = _mm256_inserti128_si256(_mm256_castsi128_si256(weightAlone(w[k])),
                                                          weightAlone(v[k]), 1);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pixelsAlone(p + k, q + k), alone));
        }
        storeTwo(sum, out + 4 * std::size_t(x));
    }
    // An odd width leaves its last output to the caller's loop.
    return x;
}

// Four pixels of blendRows() at a time; returns how far it got.
__attribute__((target("avx2"))) int blendRowsAvx2(const std::int16_t *const *rows,
                                                  const std::int16_t *weights, int count, int width,
                                                  std::uint32_t *out)
{
    const __m256i sumRound = _mm256_set1_epi32(sumHalf);
    int x = 0;
    for (; x + 3 < width; x += 4) {
        const std::size_t at = 4 * std::size_t(x);
        // Pixels 0 and 2 in `lo`, 1 and 3 in `hi`: unpacking stays within each half.
        __m256i lo = _mm256_setzero_si256();
        __m256i hi = _mm256_setzero_si256();
        int k = 0;
        for (; k + 1 < count; k += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k] + at));
            const __m256i b =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k + 1] + at));
            // All four pixels share the rows' weights, so both lanes get the same pair.
            const __m256i w = _mm256_broadcastsi128_si256(weightPair(weights + k));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
        if (k < count) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k] + at));
            const __m256i w = _mm256_broadcastsi128_si256(weightAlone(weights[k]));
            const __m256i zero = _mm256_setzero_si256();
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), w));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), w));
        }
        lo = _mm256_srai_epi32(_mm256_add_epi32(lo, sumRound), sumBits);
        hi = _mm256_srai_epi32(_mm256_add_epi32(hi, sumRound), sumBits);
        // Packing within the lanes undoes the split made by unpacking: pixels 0 and 1 land in the
        // low lane, 2 and 3 in the high, each followed by 8 zero bytes that the permutation below
        // drops.
        __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), _mm256_setzero_si256());
        __m256i alpha = _mm256_srli_epi32(bytes, 24);
        alpha = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 8));
        alpha = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
        bytes = _mm256_min_epu8(bytes, alpha);
        const __m256i four = _mm256_permute4x64_epi64(bytes, 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(four));
    }
    // Up to three pixels remain for the caller.
    return x;
}
#endif

} // namespace

void filterRow(const std::uint32_t *pixels, const int *first, const std::int16_t *weights,
               int count, int width, std::int16_t *out)
{
    int x = 0;
#if defined(ZINOSKOP_AVX2)
    if (haveAvx2())
        x = filterRowAvx2(pixels, first, weights, count, width, out);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(rowHalf);
    // Goes on from the x reached above, or from 0 without AVX2; first and weights are indexed by
    // the absolute x, so nothing needs adjusting.
    for (; x < width; ++x) {
        const std::uint32_t *p = pixels + first[x];
        const std::int16_t *w = weights + std::size_t(x) * count;
        __m128i sum = zero;
        int k = 0;
        for (; k + 1 < count; k += 2) {
            // Two pixels' channels, interleaved: c0 d0 c1 d1 c2 d2 c3 d3.
            __m128i two =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + k)),
                                      zero);
            two = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(two, weightPair(w + k)));
        }
        // With an odd count the last pixel is loaded alone, as an 8-byte load would reach past the
        // window and perhaps past the row.
        if (k < count) {
            __m128i one = _mm_unpacklo_epi8(_mm_cvtsi32_si128(std::int32_t(p[k])), zero);
            one = _mm_unpacklo_epi16(one, zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(one, weightAlone(w[k])));
        }
        sum = _mm_srai_epi32(_mm_add_epi32(sum, half), weightBits - rowBits);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 4 * std::size_t(x)),
                         _mm_packs_epi32(sum, sum));
    }
#else
    for (; x < width; ++x) {
        const std::uint32_t *p = pixels + first[x];
        const std::int16_t *w = weights + std::size_t(x) * count;
        std::int32_t s[4] = {};
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 4; ++c)
                s[c] += w[k] * std::int32_t((p[k] >> (8 * c)) & 0xff);
        // Narrowing to int16 relies on weights that add up to not much more than 1: 255 gives
        // 16320, about half of what the type holds.
        for (int c = 0; c < 4; ++c)
            out[4 * std::size_t(x) + c] = std::int16_t((s[c] + rowHalf) >> (weightBits - rowBits));
    }
#endif
}

void blendRows(const std::int16_t *const *rows, const std::int16_t *weights, int count, int width,
               std::uint32_t *out)
{
    int x = 0;
#if defined(ZINOSKOP_AVX2)
    if (haveAvx2())
        x = blendRowsAvx2(rows, weights, count, width, out);
#endif
#if defined(__SSE2__)
    // Two pixels (8 channels) at a time, two rows at a time.
    for (; x + 1 < width; x += 2) {
        const std::size_t at = 4 * std::size_t(x);
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        int k = 0;
        for (; k + 1 < count; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k + 1] + at));
            const __m128i w = weightPair(weights + k);
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        }
        if (k < count) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + at));
            const __m128i w = weightAlone(weights[k]);
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, _mm_setzero_si128()), w));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, _mm_setzero_si128()), w));
        }
        const std::uint64_t two = twoPixels(lo, hi);
        // Copied bytewise because out + x may be aligned to 4 bytes only.
        std::memcpy(out + x, &two, sizeof two);
    }
#endif
    // After the SSE2 loop this is at most the last pixel of an odd width; without SSE2 it is the
    // whole row.
    for (; x < width; ++x) {
        std::int32_t s[4] = {};
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 4; ++c)
                s[c] += weights[k] * rows[k][4 * std::size_t(x) + c];
        out[x] = pixelOf(s);
    }
}

// With `first` set the old contents of sums are overwritten unread, so a buffer left over from
// another output row can be used again without clearing it.
void accumulate(const std::int16_t *row, std::int16_t weight, bool first, int values,
                std::int32_t *sums)
{
    int i = 0;
#if defined(__SSE2__)
    // Each value paired with a zero, so that one madd gives value × weight.
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = weightAlone(weight);
    for (; i + 8 <= values; i += 8) {
        const __m128i values8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(values8, zero), w);
        __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(values8, zero), w);
        auto *at = reinterpret_cast<__m128i *>(sums + i);
        if (!first) {
            lo = _mm_add_epi32(lo, _mm_loadu_si128(at));
            hi = _mm_add_epi32(hi, _mm_loadu_si128(at + 1));
        }
        _mm_storeu_si128(at, lo);
        _mm_storeu_si128(at + 1, hi);
    }
#endif
    // Takes the values left after the groups of 8: with 12 values, the last 4.
    const std::int32_t w32 = weight;
    for (; i < values; ++i)
        sums[i] = (first ? 0 : sums[i]) + w32 * row[i];
}

// The sums must cover the whole window: rounding happens only here, so shares have to be added up
// before this call, not packed one by one.
void packSums(const std::int32_t *sums, int width, std::uint32_t *out)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x + 1 < width; x += 2) {
        const auto *s = reinterpret_cast<const __m128i *>(sums + 4 * std::size_t(x));
        const std::uint64_t two = twoPixels(_mm_loadu_si128(s), _mm_loadu_si128(s + 1));
        std::memcpy(out + x, &two, sizeof two);
    }
#endif
    for (; x < width; ++x)
        out[x] = pixelOf(sums + 4 * std::size_t(x));
}

} // namespace picture::raster::kernels
