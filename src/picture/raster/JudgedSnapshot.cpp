#include "JudgedSnapshot.h"

#include "picture/Picture.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <ranges>
#include <system_error>
#include <utility>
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

// The snapshots that keep a form, the longest kept first.
std::mutex keptLock;
std::vector<std::weak_ptr<JudgedSnapshot>> keepers;

} // namespace

// Snapshots are let go outside the lock: the last one of a snapshot joins its maker, which may be
// waiting for the lock to keep its own form.
void JudgedSnapshot::keep(QuickerForm form)
{
    if (!form.decoder || form.bytes > KeptFormsBudget)
        return;
    std::vector<std::shared_ptr<JudgedSnapshot>> alive;
    std::vector<QuickerForm> dropped;
    const std::lock_guard held(keptLock);
    if (m_kept.decoder)
        return;
    m_kept = std::move(form);
    std::erase_if(keepers, [](const auto &weak) { return weak.expired(); });
    keepers.push_back(weak_from_this());
    std::int64_t total = m_kept.bytes;
    for (const auto &weak : keepers) {
        if (std::shared_ptr<JudgedSnapshot> keeper = weak.lock(); keeper && keeper.get() != this) {
            total += keeper->m_kept.bytes;
            alive.push_back(std::move(keeper));
        }
    }
    while (total > KeptFormsBudget && keepers.size() > 1) {
        if (const std::shared_ptr<JudgedSnapshot> oldest = keepers.front().lock()) {
            total -= oldest->m_kept.bytes;
            dropped.push_back(std::exchange(oldest->m_kept, {}));
        }
        keepers.erase(keepers.begin());
    }
}

JudgedSnapshot::~JudgedSnapshot()
{
    m_stopMaking.request_stop();
    std::unique_lock held(m_makingLock);
    m_made.wait(held, [this] { return !m_making; });
}

bool JudgedSnapshot::makeQuickerForm(std::shared_ptr<const RowDecoder> decoder, Helpers *helpers)
{
    const std::lock_guard held(m_makingLock);
    if (m_tried || !helpers)
        return false;
    // The snapshot waits for the job when it goes, so the job may use it to the end.
    std::function<void()> job = [this, decoder = std::move(decoder)] {
        QuickerForm form;
        try {
            form = decoder->quickerForm(m_stopMaking.get_token());
        } catch (const std::bad_alloc &) {
            form = {};
        }
        if (form.decoder)
            judge(Verdict::Sound); // it decoded all of the data, and found no damage
        keep(std::move(form));
        const std::lock_guard done(m_makingLock);
        m_making = false;
        m_made.notify_all(); // under the lock: the snapshot may go once it is released
    };
    m_making = true;
    if (!helpers->startNow(job)) {
        m_making = false;
        return false;
    }
    m_tried = true;
    return true;
}

std::shared_ptr<const RowDecoder> JudgedSnapshot::quicker(const std::stop_token &stop) const
{
    {
        std::unique_lock held(m_makingLock);
        m_made.wait(held, stop, [&] { return !m_making; });
    }
    const std::lock_guard held(keptLock);
    return m_kept.decoder;
}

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

QByteArray JudgedSnapshot::heldOfSize(qint64 size)
{
    const std::lock_guard held(lock);
    QByteArray found; // the last one of the size, the newest
    for (const auto &weak : inUse) {
        if (const std::shared_ptr<JudgedSnapshot> live = weak.lock();
            live && live->bytes().size() == size)
            found = live->bytes();
    }
    return found;
}

std::shared_ptr<JudgedSnapshot> JudgedSnapshot::alone(QByteArray bytes)
{
    return std::make_shared<JudgedSnapshot>(std::move(bytes));
}

} // namespace picture::raster
