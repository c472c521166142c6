#pragma once

#include <QByteArray>
#include <QList>

namespace fuzzing {

struct Seed
{
    QByteArray name;
    QByteArray bytes;
};

// Small pictures made the way the tests make theirs, one of each kind the loader reads: where a
// fuzzer starts, and what every replay runs besides the files it is given.
QList<Seed> fixtureSeeds();

} // namespace fuzzing
