/*
 * Collects timings and turns them into table cells. NaN stands for "not measured" throughout:
 * add() drops it, median() returns it when there is nothing to sort, and the text functions show a
 * dash for it.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Repeated timings of one thing, in seconds.
class Samples
{
public:
    void add(double seconds)
    {
        if (!std::isnan(seconds))
            m_values.push_back(seconds);
    }
    bool empty() const { return m_values.empty(); }
    double median() const
    {
        if (m_values.empty())
            return std::nan("");
        // Sorts a copy, as the method is const.
        std::vector<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        // With an even count the two middle values are averaged: 1, 2, 4 and 10 give 3.
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    // "93.1 [90.2–97.4]", in milliseconds.
    std::string text() const
    {
        if (m_values.empty())
            return "–";
        const auto [low, high] = std::minmax_element(m_values.begin(), m_values.end());
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f [%.1f–%.1f]", median() * 1000, *low * 1000,
                      *high * 1000);
        return buffer;
    }
    static std::string ratio(const Samples &a, const Samples &b)
    {
        // The medians are divided, not the single runs, so both may hold different numbers of
        // timings.
        return a.empty() || b.empty() ? "–" : number(a.median() / b.median(), 2);
    }
    static std::string number(double value, int digits)
    {
        if (std::isnan(value))
            return "–";
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
        return buffer;
    }

private:
    std::vector<double> m_values;
};

} // namespace bench
