// Japanese, Chinese and Korean text is drawn with its own glyphs, not with the boxes of a font that
// lacks them: in the file list's names and in metafiles.

#include "picture/Loader.h"
#include "picture/wmf/WmfBytes.h"
#include "support/TestWindow.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace {

// The glyphs Qt lays `text` out with in `font`, falling back to other fonts as it draws.
QList<QGlyphRun> laidOut(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

// A metafile that writes `text` (bytes in Shift-JIS) in a Japanese font, large.
QByteArray japaneseMetafile(const QByteArray &text)
{
    WmfBytes file;
    file.placeable(0, 0, 1000, 1000, 1000);
    QByteArray font;
    // Height, width, escapement, orientation, weight, italic and underline, strike-out and
    // character set (128: Shift-JIS), precisions, quality and pitch; then the face.
    for (int word : {-300, 0, 0, 0, 400, 0, 128 << 8, 0, 0})
        WmfBytes::put(font, word);
    font.append("MS Gothic");
    font.append(QByteArray(2 - font.size() % 2, '\0'));
    QByteArray record;
    WmfBytes::put32(record, quint32(3 + font.size() / 2));
    WmfBytes::put(record, 0x02FB);
    file.raw(record + font).select(0).transparentText().textAlign(24).extTextOut(50, 500, text);
    return file.bytes();
}

QImage drawnMetafile(const testing::StartFolder &folder, const QString &name,
                     const QByteArray &bytes)
{
    folder.text(name, bytes);
    const Result<picture::Picture> loaded =
            picture::load(QFile::encodeName(folder.file(name)).toStdString());
    if (!loaded.ok() || loaded.value().isEmpty())
        return {};
    const QSize view(384, 384);
    return loaded.value()
            .render(view, QRect(QPoint(0, 0), view))
            .image.convertToFormat(QImage::Format_ARGB32);
}

int inkOf(const QImage &image)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return ink;
}

} // namespace

class tst_CjkText : public QObject
{
    Q_OBJECT

private slots:
    void fileNamesShowTheirGlyphs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Japanese") << QString::fromUtf8("ふじさんの写真.jpg");
        QTest::newRow("Chinese") << QString::fromUtf8("长城风景.bmp");
        QTest::newRow("Korean") << QString::fromUtf8("제주도 여행 사진.jpg");
    }
    void fileNamesShowTheirGlyphs()
    {
        QFETCH(QString, name);
        testing::StartFolder start;
        start.picture(name, 8, 8);
        auto window = testing::openWindow();
        QListView &list = testing::listOf(window->filAuswahl);
        const int row = testing::rowOf(list, name);
        QVERIFY2(row >= 0, qPrintable(testing::rows(list).join(", ")));
        const QString text = testing::textOf(list, row);

        const QList<QGlyphRun> runs = laidOut(text, list.font());
        QVERIFY(!runs.isEmpty());
        int glyphs = 0;
        for (const QGlyphRun &run : runs) {
            for (quint32 index : run.glyphIndexes()) {
                // Glyph 0 is a font's box for a character it lacks.
                QVERIFY2(index != 0, qPrintable(run.rawFont().familyName() + " lacks a glyph"));
                ++glyphs;
            }
        }
        QCOMPARE(glyphs, int(text.size()));
    }

    void metafileTextShowsItsGlyphs()
    {
        testing::StartFolder start;
        // 日本語 and 日本人 in Shift-JIS: boxes would draw both alike.
        const QImage language =
                drawnMetafile(start, "language.wmf", japaneseMetafile("\x93\xfa\x96\x7b\x8c\xea"));
        const QImage people =
                drawnMetafile(start, "people.wmf", japaneseMetafile("\x93\xfa\x96\x7b\x90\x6c"));
        QVERIFY(!language.isNull() && !people.isNull());
        QVERIFY(inkOf(language) > 200);
        QVERIFY(inkOf(people) > 200);
        // The first two characters alike, the third not: its ink differs in many pixels.
        int differing = 0;
        for (int y = 0; y < language.height(); ++y)
            for (int x = 0; x < language.width(); ++x)
                differing +=
                        std::abs(qAlpha(language.pixel(x, y)) - qAlpha(people.pixel(x, y))) > 128
                        ? 1
                        : 0;
        QVERIFY2(differing > 100, qPrintable(QString("%1 pixels differ").arg(differing)));
    }
};

QTEST_MAIN(tst_CjkText)
#include "tst_cjk_text.moc"
