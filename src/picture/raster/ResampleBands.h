#pragma once

#include "Resampler.h"
#include "RowDecoder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace picture::raster {

// A resampler's rows taken in bands side by side: each band filters its own rows and computes
// the output rows whose filter windows lie within it; an output row whose window spans bands is
// summed from each band's share and finished by the band that brings the last share. The sums
// are exact integers, so the pixels are the resampler's own, bit for bit. Memory: a band's
// window of filtered rows and the shares of the rows at its edges.
class ResampleBands final : public RowBands
{
public:
    // Nothing for a resampler that averages boxes first: a box may span bands.
    static std::unique_ptr<ResampleBands> of(Resampler &resampler);

    ResampleBands(const ResampleBands &) = delete;
    ResampleBands &operator=(const ResampleBands &) = delete;
    ResampleBands(ResampleBands &&) = delete; // its bands hold its address
    ResampleBands &operator=(ResampleBands &&) = delete;
    ~ResampleBands() override = default;

    std::unique_ptr<RowSink> band(Span rows) override;

private:
    class Band;
    explicit ResampleBands(Resampler &resampler) : m_resampler(resampler) { }
    // Adds a band's share of output row `output`, `rows` source rows of its window.
    void addShare(int output, std::vector<std::int32_t> &share, int rows);

    Resampler &m_resampler;
    std::mutex m_mutex;
    struct Shares
    {
        std::vector<std::int32_t> sums;
        int rows = 0; // of the window summed so far
    };
    std::map<int, Shares> m_shares; // of output rows summed in part, guarded by m_mutex
};

} // namespace picture::raster
