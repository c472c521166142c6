#include "Feedback.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <bit>

namespace fuzzing {

namespace {

constexpr size_t CounterCount = 1 << 14;

// libFuzzer reads this section as more coverage counters.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t counters[CounterCount];

uint64_t mixed(uint64_t value)
{
    // splitmix64's finaliser: neighbouring values land far apart.
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ULL;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

uint64_t hashed(QByteArrayView text)
{
    uint64_t hash = 1469598103934665603ULL;
    for (char c : text) {
        hash ^= uint8_t(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

void noteMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Numbers vary with every input (counts, offsets, markers): the message's kind is its
    // wording without them.
    QByteArray wording;
    for (const QString &word : message.split(' ', Qt::SkipEmptyParts)) {
        if (std::none_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); }))
            wording += word.toUtf8() + ' ';
    }
    note(Feature::Message,
         hashed(wording) ^ hashed(context.category ? context.category : "") ^ uint64_t(type));
}

} // namespace

void note(Feature feature, uint64_t value)
{
    // Seen or not: how often a message comes is no news.
    counters[mixed(value * 31 + uint64_t(feature)) % CounterCount] = 1;
}

uint64_t sizeClass(QSize size)
{
    const auto magnitude = [](int side) {
        return side <= 0 ? 0 : uint64_t(std::bit_width(unsigned(side)));
    };
    return magnitude(size.width()) << 8 | magnitude(size.height());
}

void noteReader(QByteArrayView bytes)
{
    QByteArray copy = bytes.toByteArray();
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        note(Feature::Reader, uint64_t(reader.error()));
        return;
    }
    const QSize size = reader.size();
    note(Feature::Reader,
         hashed(reader.format()) ^ (uint64_t(reader.imageFormat()) << 8)
                 ^ (uint64_t(std::min(reader.imageCount(), 64)) << 16)
                 ^ (uint64_t(reader.transformation()) << 24) ^ (sizeClass(size) << 32));
}

void captureMessages()
{
    qInstallMessageHandler(noteMessage);
}

} // namespace fuzzing
