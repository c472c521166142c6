/*
 * Builds lookup tables that take pixels from one RGB profile to another, then runs pixels through
 * them. The building step reads both profiles' colorants and curves, folds the source curves and
 * the combined matrix into one table of columns per source channel, and samples the target's
 * inverted curves into byte tables. Any piece that is missing or unusable ends the build with an
 * empty result, so a caller holding an object has full tables. Conversion then only reads those
 * tables, adding three columns, clipping, and looking up each output byte.
 */
#include "MatrixShaper.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif

namespace picture::raster {

namespace {

using Matrix = std::array<double, 9>;

// The colorants as columns: linear RGB to PCS XYZ (D50, as the profile states them).
std::optional<Matrix> colorants(cmsHPROFILE profile)
{
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    Matrix m{};
    for (int c = 0; c < 3; ++c) {
        const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tags[c]));
        if (!xyz)
            return std::nullopt;
        // Row-major: X, Y and Z are the rows and the channel is the column, so green's Y lands in
        // m[4]. The multiplication in between() relies on this layout.
        m[c] = xyz->X;
        m[3 + c] = xyz->Y;
        m[6 + c] = xyz->Z;
    }
    return m;
}

std::optional<Matrix> inverse(const Matrix &m)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
            + m[2] * (m[3] * m[7] - m[4] * m[6]);
    // Written as a negated comparison so that a NaN determinant fails too; nearly dependent
    // colorants would make the division below blow up.
    if (!(std::abs(det) > 1e-9) || !std::isfinite(det))
        return std::nullopt;
    // The transposed cofactors over the determinant, in the same row-major order.
    return Matrix{(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                  (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                  (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                  (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                  (m[0] * m[4] - m[1] * m[3]) / det};
}

const cmsToneCurve *curve(cmsHPROFILE profile, int channel)
{
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    return static_cast<const cmsToneCurve *>(cmsReadTag(profile, tags[channel]));
}

bool isRgbMatrixShaper(cmsHPROFILE profile)
{
    return static_cast<std::uint32_t>(cmsGetColorSpace(profile)) == cmsSigRgbData
            && cmsIsMatrixShaper(profile);
}

} // namespace

std::optional<MatrixShaper> MatrixShaper::between(cmsHPROFILE source, cmsHPROFILE target)
{
    if (!isRgbMatrixShaper(source) || !isRgbMatrixShaper(target))
        return std::nullopt;
    const auto from = colorants(source);
    const auto to = colorants(target);
    // Empty when the target's colorants are missing as well as when they cannot be inverted, so
    // testing it below covers both.
    const auto back = to ? inverse(*to) : std::nullopt;
    if (!from || !back)
        return std::nullopt;
    MatrixShaper m;
    std::array<double, 9> matrix{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k)
                matrix[3 * r + c] += (*back)[3 * r + k] * (*from)[3 * k + c];
            // Real colorants give entries of a few units; a hostile file's must not make sums
            // overflow into NaN.
            if (!(std::abs(matrix[3 * r + c]) < 1000))
                return std::nullopt;
        }
    for (int c = 0; c < 3; ++c) {
        const cmsToneCurve *in = curve(source, c);
        const cmsToneCurve *out = curve(target, c);
        if (!in || !out)
            return std::nullopt;
        for (int v = 0; v < 256; ++v) {
            const float value = cmsEvalToneCurveFloat(in, float(v / 255.0));
            // A non-finite sample counts as black. With this clip and the matrix bound above, each
            // table entry stays under 1000 in size and a sum of three stays finite.
            const double linear = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0;
            for (int r = 0; r < 3; ++r)
                m.m_columns[c][v].v[r] = float(matrix[3 * r + c] * linear);
        }
        // Unlike the curves read from the profiles, which the profiles own, this one is a new
        // allocation and has to be freed here.
        cmsToneCurve *reversed = cmsReverseToneCurve(out);
        if (!reversed)
            return std::nullopt;
        // One entry more than the steps, because full light, 1.0, maps to index 4096 itself.
        m.m_encode[c].resize(encodeSteps + 1);
        for (int i = 0; i <= encodeSteps; ++i) {
            const float v = cmsEvalToneCurveFloat(reversed, float(i) / encodeSteps);
            m.m_encode[c][i] = std::isfinite(v)
                    ? std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f))
                    : 0;
        }
        cmsFreeToneCurve(reversed);
    }
    return m;
}

void MatrixShaper::apply(std::uint32_t *argb, int count) const
{
    const auto &red = m_columns[0], &green = m_columns[1], &blue = m_columns[2];
    const std::uint8_t *encodeRed = m_encode[0].data();
    const std::uint8_t *encodeGreen = m_encode[1].data();
    const std::uint8_t *encodeBlue = m_encode[2].data();
#if defined(__SSE2__)
    // Linear light clipped to 0..1 (as lcms clips it), as an index into the target's curves.
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 steps = _mm_set1_ps(float(encodeSteps));
    const __m128 half = _mm_set1_ps(0.5f);
    alignas(16) std::int32_t at[4];
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = argb[i];
        __m128 v = _mm_add_ps(_mm_add_ps(_mm_load_ps(red[p >> 16 & 0xff].v),
                                         _mm_load_ps(green[p >> 8 & 0xff].v)),
                              _mm_load_ps(blue[p & 0xff].v));
        // Clipping comes before scaling so the index stays within 0 to 4096. The added half turns
        // the truncation below into rounding: 0.3 gives 1228.8, then 1229.3, then entry 1229.
        v = _mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, zero), one), steps), half);
        _mm_store_si128(reinterpret_cast<__m128i *>(at), _mm_cvttps_epi32(v));
        argb[i] = (p & 0xff000000U) | std::uint32_t(encodeRed[at[0]]) << 16
                | std::uint32_t(encodeGreen[at[1]]) << 8 | encodeBlue[at[2]];
    }
#else
    // The same sum, clip and rounding as above, one channel at a time.
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = argb[i];
        const float *r = red[p >> 16 & 0xff].v, *g = green[p >> 8 & 0xff].v, *b = blue[p & 0xff].v;
        const auto at = [&](int c) {
            return std::size_t(std::clamp(r[c] + g[c] + b[c], 0.0f, 1.0f) * encodeSteps + 0.5f);
        };
        argb[i] = (p & 0xff000000U) | std::uint32_t(encodeRed[at(0)]) << 16
                | std::uint32_t(encodeGreen[at(1)]) << 8 | encodeBlue[at(2)];
    }
#endif
}

} // namespace picture::raster
