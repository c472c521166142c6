#include "ResampleBands.h"

#include "ResampleKernels.h"

#include <algorithm>
#include <array>
#include <utility>

namespace picture::raster {

namespace {

// Up to this many rows in a window, whole output rows are blended from a ring of filtered rows,
// as the resampler does; longer windows are summed a row at a time.
constexpr int maxGatherRows = 8;

} // namespace

class ResampleBands::Band final : public RowSink
{
public:
    Band(ResampleBands &bands, Span rows);
    void row(int y, const std::uint32_t *pixels) override;

private:
    std::vector<std::int32_t> freshSums();
    void sum(int output, int y, const std::int16_t *filtered);

    ResampleBands &m_bands;
    Resampler &m_resampler;
    Span m_rows; // of the source, within the resampler's
    int m_next = 0;
    int m_count = 0; // rows in an output row's window
    bool m_gather = false;
    std::size_t m_rowValues = 0;
    Span m_outputs; // the clip's rows whose windows meet the band
    int m_open = 0; // the first of m_outputs the band is not done with
    std::vector<std::int16_t> m_ring; // filtered rows: a window's for gather, else the last
    std::vector<std::vector<std::int32_t>> m_sums; // by output row from m_outputs.begin
    std::vector<std::vector<std::int32_t>> m_spare;
};

ResampleBands::Band::Band(ResampleBands &bands, Span rows)
    : m_bands(bands), m_resampler(bands.m_resampler)
{
    const Resampler &r = m_resampler;
    m_rows = {std::max(rows.begin, r.m_rows.begin), std::min(rows.end, r.m_rows.end)};
    m_next = m_rows.begin;
    if (m_rows.size() <= 0 || r.m_clip.width <= 0)
        return;
    m_count = r.m_y.count;
    const std::vector<int> &first = r.m_y.first;
    // Windows start in order: those that meet the band are one run of output rows.
    const auto from = std::partition_point(first.begin(), first.end(),
                                           [&](int f) { return f + m_count <= m_rows.begin; });
    const auto to = std::partition_point(from, first.end(), [&](int f) { return f < m_rows.end; });
    m_outputs = {int(from - first.begin()), int(to - first.begin())};
    m_open = m_outputs.begin;
    m_gather = m_count <= maxGatherRows;
    m_rowValues = std::size_t(r.m_clip.width) * 4;
    m_ring.resize(m_rowValues * std::size_t(m_gather ? m_count : 1));
    m_sums.resize(std::size_t(std::max(m_outputs.size(), 0)));
}

std::vector<std::int32_t> ResampleBands::Band::freshSums()
{
    if (m_spare.empty())
        return std::vector<std::int32_t>(m_rowValues);
    std::vector<std::int32_t> sums = std::move(m_spare.back());
    m_spare.pop_back();
    return sums;
}

void ResampleBands::Band::row(int y, const std::uint32_t *pixels)
{
    if (y != m_next || y >= m_rows.end || m_outputs.size() <= 0)
        return;
    ++m_next;
    Resampler &r = m_resampler;
    const std::size_t slot = m_gather ? std::size_t((y - m_rows.begin) % m_count) : 0;
    std::int16_t *filtered = &m_ring[slot * m_rowValues];
    kernels::filterRow(pixels, r.m_x.first.data(), r.m_x.weights.data(), r.m_x.count,
                       r.m_clip.width, filtered);
    const std::vector<int> &first = r.m_y.first;
    for (int o = m_open; o < m_outputs.end && first[std::size_t(o)] <= y; ++o)
        sum(o, y, filtered);
    while (m_open < m_outputs.end && first[std::size_t(m_open)] + m_count - 1 <= y)
        ++m_open;
}

// Row y's part of output row `output`: a whole window within the band blends at its last row;
// any other is summed, and handed on as a share where the window reaches beyond the band.
void ResampleBands::Band::sum(int output, int y, const std::int16_t *filtered)
{
    Resampler &r = m_resampler;
    const int f = r.m_y.first[std::size_t(output)];
    const std::int16_t *weights = &r.m_y.weights[std::size_t(output) * std::size_t(m_count)];
    std::uint32_t *out = &r.m_out[std::size_t(output) * std::size_t(r.m_clip.width)];
    const bool whole = f >= m_rows.begin && f + m_count <= m_rows.end;
    if (whole && m_gather) {
        if (y != f + m_count - 1)
            return;
        std::array<const std::int16_t *, maxGatherRows> window{};
        for (int k = 0; k < m_count; ++k)
            window[std::size_t(k)] =
                    &m_ring[std::size_t((f + k - m_rows.begin) % m_count) * m_rowValues];
        kernels::blendRows(window.data(), weights, m_count, r.m_clip.width, out);
        return;
    }
    const int firstHere = std::max(f, m_rows.begin);
    const int lastHere = std::min(f + m_count, m_rows.end) - 1;
    std::vector<std::int32_t> &sums = m_sums[std::size_t(output - m_outputs.begin)];
    if (y == firstHere)
        sums = freshSums();
    kernels::accumulate(filtered, weights[y - f], y == firstHere, int(m_rowValues), sums.data());
    if (y != lastHere)
        return;
    if (whole)
        kernels::packSums(sums.data(), r.m_clip.width, out);
    else
        m_bands.addShare(output, sums, lastHere - firstHere + 1);
    if (!sums.empty())
        m_spare.push_back(std::move(sums));
    sums = {};
}

std::unique_ptr<ResampleBands> ResampleBands::of(Resampler &resampler)
{
    if (!resampler.m_box.row.empty())
        return nullptr;
    return std::unique_ptr<ResampleBands>(new ResampleBands(resampler));
}

std::unique_ptr<RowSink> ResampleBands::band(Span rows)
{
    return std::make_unique<Band>(*this, rows);
}

// The shares are whole numbers: added in any order, they give the sum a single band would have
// made. (Each sum, and so each part of one, stays far inside 32 bits: weights of some 1.3 in
// all, of channels below 2^15.)
void ResampleBands::addShare(int output, std::vector<std::int32_t> &share, int rows)
{
    std::vector<std::int32_t> complete;
    {
        const std::lock_guard held(m_mutex);
        Shares &shares = m_shares[output];
        if (shares.sums.empty()) {
            shares.sums = std::move(share);
        } else {
            for (std::size_t i = 0; i < shares.sums.size(); ++i)
                shares.sums[i] += share[i];
        }
        shares.rows += rows;
        if (shares.rows < m_resampler.m_y.count)
            return;
        complete = std::move(shares.sums);
        m_shares.erase(output);
    }
    kernels::packSums(
            complete.data(), m_resampler.m_clip.width,
            &m_resampler.m_out[std::size_t(output) * std::size_t(m_resampler.m_clip.width)]);
}

} // namespace picture::raster
