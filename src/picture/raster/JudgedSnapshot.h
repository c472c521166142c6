#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>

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
class JudgedSnapshot
{
public:
    // The one for bytes equal to `bytes` that is still in use, or a new one that holds `bytes`.
    static std::shared_ptr<JudgedSnapshot> of(QByteArray bytes);
    // One of its own, shared with no other load.
    static std::shared_ptr<JudgedSnapshot> alone(QByteArray bytes);

    explicit JudgedSnapshot(QByteArray bytes) : m_bytes(std::move(bytes)) { }

    const QByteArray &bytes() const { return m_bytes; }
    Verdict verdict() const { return m_verdict.load(std::memory_order_acquire); }
    // The first verdict given stays: the data do not change.
    void judge(Verdict verdict)
    {
        Verdict unknown = Verdict::Unknown;
        m_verdict.compare_exchange_strong(unknown, verdict, std::memory_order_acq_rel);
    }

private:
    const QByteArray m_bytes;
    std::atomic<Verdict> m_verdict{Verdict::Unknown};
};

} // namespace picture::raster
