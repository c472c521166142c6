#include "JudgedSnapshot.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace picture::raster {

namespace {

// The snapshots some picture still holds; a dead one is dropped at the next look.
std::mutex lock;
std::vector<std::weak_ptr<JudgedSnapshot>> inUse;

bool equal(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size()
            && (a.constData() == b.constData()
                || std::memcmp(a.constData(), b.constData(), std::size_t(a.size())) == 0);
}

} // namespace

std::shared_ptr<JudgedSnapshot> JudgedSnapshot::of(QByteArray bytes)
{
    std::vector<std::shared_ptr<JudgedSnapshot>> sameSize;
    {
        const std::lock_guard held(lock);
        std::erase_if(inUse, [](const auto &weak) { return weak.expired(); });
        for (const auto &weak : inUse) {
            if (std::shared_ptr<JudgedSnapshot> live = weak.lock();
                live && live->bytes().size() == bytes.size())
                sameSize.push_back(std::move(live));
        }
    }
    // Compared outside the lock: a few milliseconds for a big file, which other loads need not
    // wait for.
    for (std::shared_ptr<JudgedSnapshot> &candidate : sameSize) {
        if (equal(candidate->bytes(), bytes))
            return std::move(candidate);
    }
    auto made = std::make_shared<JudgedSnapshot>(std::move(bytes));
    const std::lock_guard held(lock);
    inUse.push_back(made);
    return made;
}

std::shared_ptr<JudgedSnapshot> JudgedSnapshot::alone(QByteArray bytes)
{
    return std::make_shared<JudgedSnapshot>(std::move(bytes));
}

} // namespace picture::raster
