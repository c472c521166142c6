/*
 * Checks how picture::formatFamily sorts a picture by its first bytes alone: Qt Test runs the test
 * slot once for each row of its data slot, comparing the family returned with the row's.
 */
#include "picture/Formats.h"

#include <QTest>

using picture::FormatFamily;

class TestFormatFamily : public QObject
{
    Q_OBJECT

private slots:
    void familyFromFirstBytes_data();
    void familyFromFirstBytes();
};

void TestFormatFamily::familyFromFirstBytes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<FormatFamily>("family");

    QTest::newRow("placeable metafile")
            << QByteArray("\xD7\xCD\xC6\x9A\0\0", 6) << FormatFamily::Metafile;
    // The explicit length keeps the zero bytes: without it QByteArray would end at the first,
    // leaving one byte here.
    QTest::newRow("memory metafile")
            << QByteArray("\x01\0\x09\0\0\x03", 6) << FormatFamily::Metafile;
    QTest::newRow("disk metafile") << QByteArray("\x02\0\x09\0\0\x03", 6) << FormatFamily::Metafile;
    QTest::newRow("metafile type 3") << QByteArray("\x03\0\x09\0\0\x03", 6) << FormatFamily::Raster;
    // Differs from the memory metafile above only in its third byte, 8 for 9, which is enough to
    // make it Raster.
    QTest::newRow("header of 8 words")
            << QByteArray("\x01\0\x08\0\0\x03", 6) << FormatFamily::Raster;
    QTest::newRow("placeable key cut short")
            << QByteArray("\xD7\xCD\xC6", 3) << FormatFamily::Raster;
    QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0\0\x10", 6) << FormatFamily::Raster;
    QTest::newRow("icon") << QByteArray("\0\0\x01\0\x03\0", 6) << FormatFamily::Raster;
    QTest::newRow("BMP") << QByteArray("BM\x36\0\0\0", 6) << FormatFamily::Raster;
    // Raster is also the answer for an empty head.
    QTest::newRow("nothing") << QByteArray() << FormatFamily::Raster;
}

void TestFormatFamily::familyFromFirstBytes()
{
    QFETCH(QByteArray, head);
    QFETCH(FormatFamily, family);

    QCOMPARE(picture::formatFamily(head), family);
}

QTEST_MAIN(TestFormatFamily)
#include "tst_picture_format_family.moc"
