// The stream as libwmf reads it: whole while the pass has time, ended at the next record once it
// has not.

#include "WmfBytes.h"

#include "picture/wmf/WmfInput.h"
#include "picture/wmf/WmfRecords.h"

#include <QtTest>

using picture::wmf::Input;
using picture::wmf::Metafile;

namespace {

// Six bytes, little-endian: a size of 3 words, then function 0. A pass cut short must finish with
// exactly these.
const QByteArray endRecord = QByteArray::fromHex("030000000000");

Metafile twoRectangles()
{
    return picture::wmf::prepare(WmfBytes()
                                         .placeable(0, 0, 100, 100, 100)
                                         .brush(Qt::red)
                                         .select(0)
                                         .rectangle(0, 0, 50, 50)
                                         .rectangle(50, 50, 100, 100)
                                         .bytes());
}

// Reads from the current position, not from the start, so after a seek or earlier reads it returns
// only what is left. A negative value ends it; bytes come as 0 to 255.
QByteArray readAll(Input &input)
{
    QByteArray bytes;
    for (int c = input.read(); c >= 0; c = input.read())
        bytes.append(char(c));
    return bytes;
}

} // namespace

class TestWmfInput : public QObject
{
    Q_OBJECT

private slots:
    void wholeWhileThereIsTime();
    void endsAtTheNextRecordOnceStopped();
    void endsAtTheFirstRecordWithoutTime();
    void startsAfreshOnEachPass();
};

void TestWmfInput::wholeWhileThereIsTime()
{
    const Metafile file = twoRectangles();
    QVERIFY(!file.error);
    Input input(file, file.stream);
    input.start(std::chrono::hours(1));
    QCOMPARE(readAll(input), file.stream);
    // Reaching the natural end does not count as being stopped.
    QVERIFY(!input.stopped());
}

void TestWmfInput::endsAtTheNextRecordOnceStopped()
{
    const Metafile file = twoRectangles();
    Input input(file, file.stream);
    input.start(std::chrono::hours(1));
    const auto &first = file.records.front();
    // `end` is one past the record's last byte, so two bytes remain: one is read before the stop
    // and one after it, which shows that a stop never cuts a record in half.
    QVERIFY(input.seek(long(first.end) - 2) == 0); // within the first record
    QCOMPARE(input.read(), int(uchar(file.stream[first.end - 2])));
    input.stop();
    QCOMPARE(input.read(), int(uchar(file.stream[first.end - 1]))); // the record reads to its end
    QCOMPARE(readAll(input), endRecord);
    QVERIFY(input.stopped());
}

void TestWmfInput::endsAtTheFirstRecordWithoutTime()
{
    const Metafile file = twoRectangles();
    Input input(file, file.stream);
    // A negative allowance has run out before the first read, so no call to stop() is needed.
    input.start(std::chrono::milliseconds(-1));
    // The placeable header's 22 bytes and the standard header's 9 words come through even without
    // time; the end record then stands at offset 40, in place of the first record.
    const qsizetype headers = 22 + 18;
    QCOMPARE(readAll(input), file.stream.left(headers) + endRecord);
}

void TestWmfInput::startsAfreshOnEachPass()
{
    const Metafile file = twoRectangles();
    Input input(file, file.stream);
    input.start(std::chrono::milliseconds(-1));
    // Leaves the input at its end and out of time; start() must undo both, or the second pass
    // would come back short.
    readAll(input);
    input.start(std::chrono::hours(1));
    QCOMPARE(readAll(input), file.stream);
}

QTEST_MAIN(TestWmfInput)
#include "tst_wmfinput.moc"
