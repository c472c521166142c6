#pragma once

#include <QByteArrayView>
#include <QSize>

#include <cstdint>

// libFuzzer sees the coverage of our own code only: Qt's image readers and the libraries under
// them are the system's, uninstrumented. What they made of an input reaches it instead through
// extra counters: the reader's view of the bytes, every message Qt or a library logged, and what
// the load and the renders came to. Without libFuzzer the counters are written and never read.
namespace fuzzing {

enum class Feature : uint32_t {
    LoadError,
    Natural,
    Rendered,
    Reader,
    Message,
};

// Notes that `feature` took `value` for this input.
void note(Feature feature, uint64_t value);

// A size by the order of magnitude of each side: a new size class is news, a new size is not.
uint64_t sizeClass(QSize size);

// Notes how Qt's reader takes `bytes`: the format, its pixel format, how many pictures, how
// large and turned how.
void noteReader(QByteArrayView bytes);

// From now on every Qt message is noted, and not printed.
void captureMessages();

} // namespace fuzzing
