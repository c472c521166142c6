#pragma once

// A picture's bytes as every load of them shares them: the verdict on their data, and the
// quicker form of their pixels kept for later renders.

#include "RowDecoder.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace picture {
class Helpers;
}

namespace picture::raster {

// What checking all of a picture's data found.
enum class Verdict {
    Unknown, // not checked yet
    Sound, // every pixel decodes
    Damaged, // some pixels do not: the picture cannot be shown, whatever part is on view
};

// A snapshot's bytes with the verdict on them. Every load of the same bytes shares one while any
// of them lives, so each file's data is checked once however often it is loaded anew; what
// checks it first tells all of them.
class JudgedSnapshot : public std::enable_shared_from_this<JudgedSnapshot>
{
public:
    // What all snapshots' kept forms may hold together; beyond it the longest kept goes first.
    static constexpr std::int64_t KeptFormsBudget = std::int64_t(128) << 20;

    // The one for bytes equal to `bytes` that is still in use, or a new one that holds `bytes`.
    static std::shared_ptr<JudgedSnapshot> of(QByteArray bytes);
    // The bytes of the newest one in use that holds `size` bytes, shared; none when there is
    // none.
    static QByteArray heldOfSize(qint64 size);
    // One of its own, shared with no other load.
    static std::shared_ptr<JudgedSnapshot> alone(QByteArray bytes);

    explicit JudgedSnapshot(QByteArray bytes) : m_bytes(std::move(bytes)) { }
    // Stops the making of a quicker form, and waits for it to end.
    ~JudgedSnapshot();
    JudgedSnapshot(const JudgedSnapshot &) = delete;
    JudgedSnapshot &operator=(const JudgedSnapshot &) = delete;
    JudgedSnapshot(JudgedSnapshot &&) = delete;
    JudgedSnapshot &operator=(JudgedSnapshot &&) = delete;

    const QByteArray &bytes() const { return m_bytes; }
    Verdict verdict() const { return m_verdict.load(std::memory_order_acquire); }
    // The first verdict given stays: the data do not change.
    void judge(Verdict verdict)
    {
        Verdict unknown = Verdict::Unknown;
        m_verdict.compare_exchange_strong(unknown, verdict, std::memory_order_acq_rel);
    }

    // Starts making a quicker form of its pixels with `decoder` on a thread `helpers` lends, for
    // every later render of these bytes; false when one is kept, made or tried already, or no
    // thread is free. The form stays while the snapshot lives and the budget allows.
    bool makeQuickerForm(std::shared_ptr<const RowDecoder> decoder, Helpers *helpers);
    // The quicker form, once made: while it is being made, this waits for it (or for `stop`).
    std::shared_ptr<const RowDecoder> quicker(const std::stop_token &stop) const;

private:
    void keep(QuickerForm form);

    const QByteArray m_bytes;
    QuickerForm m_kept; // under the lock of all kept forms
    std::atomic<Verdict> m_verdict{Verdict::Unknown};
    mutable std::mutex m_makingLock;
    mutable std::condition_variable_any m_made;
    bool m_tried = false; // a form was made, or is being made
    bool m_making = false;
    std::stop_source m_stopMaking;
};

} // namespace picture::raster
