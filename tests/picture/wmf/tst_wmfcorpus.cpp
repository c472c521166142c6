#include "picture/wmf/WmfPicture.h"

#include <QtTest>

#include <algorithm>

// The shared corpus of real metafiles, opened as the loader will open them.
namespace {

const QString corpus = QStringLiteral(ZINOSKOP_CORPUS_DIR);

// Valid files whose natural size is not the manifest's round(extent * 96 / inch), and why.
struct Mismatch
{
    QSize size;
    const char *reason;
};
const std::map<QString, Mismatch> sizeMismatches{};

} // namespace

class TestWmfCorpus : public QObject
{
    Q_OBJECT

private slots:
    void opensAsTheManifestSays_data();
    void opensAsTheManifestSays();
    void cleanupTestCase();

private:
    std::vector<std::pair<qint64, QString>> m_times;
};

void TestWmfCorpus::opensAsTheManifestSays_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expect");
    QTest::addColumn<QSize>("size");
    QFile manifest(corpus + QStringLiteral("/MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        QTest::newRow("no corpus") << QString() << QString() << QSize();
        return;
    }
    const QStringList header = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
    const auto column = [&header](const char *name) { return header.indexOf(QLatin1String(name)); };
    const int path = column("path"), format = column("format"), expect = column("expect");
    const int width = column("width_px"), height = column("height_px");
    while (!manifest.atEnd()) {
        const QStringList row = QString::fromUtf8(manifest.readLine()).chopped(1).split(u'\t');
        if (row.size() <= std::max({path, format, expect, width, height}) || row[format] != u"wmf")
            continue;
        QTest::newRow(qPrintable(row[path]))
                << row[path] << row[expect] << QSize(row[width].toInt(), row[height].toInt());
    }
}

void TestWmfCorpus::opensAsTheManifestSays()
{
    QFETCH(QString, path);
    QFETCH(QString, expect);
    QFETCH(QSize, size);
    if (path.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no corpus at %1").arg(corpus)));
    QFile file(corpus + u'/' + path);
    QVERIFY(file.open(QIODevice::ReadOnly));

    QElapsedTimer timer;
    timer.start();
    const Result<std::shared_ptr<picture::Source>> opened = picture::wmf::open(file.readAll());
    const std::shared_ptr<picture::Source> source = opened.ok() ? opened.value() : nullptr;
    picture::Rendering rendering;
    if (source) {
        const QSize view = source->naturalSize().boundedTo(QSize(4000, 4000));
        rendering = source->render(view, QRect(QPoint(0, 0), view));
    }
    m_times.emplace_back(timer.elapsed(), path);

    if (expect == u"invalid") {
        QVERIFY2(!source, "an invalid file opened");
    } else if (expect == u"valid") {
        QVERIFY2(source,
                 qPrintable(QStringLiteral("failed with %1")
                                    .arg(opened.ok() ? 0 : int(opened.error()))));
        QVERIFY2(!rendering.image.isNull(), "nothing drawn");
        // Ours rounds halves up, the manifest's Python halves to even: they meet at 609.5 and
        // 505.5, the only halves (in questionable files), and nowhere else differ.
        QCOMPARE(source->naturalSize(), size);
    }
}

void TestWmfCorpus::cleanupTestCase()
{
    // Reported, not asserted: how long the slowest files took to open and draw.
    std::sort(m_times.rbegin(), m_times.rend());
    for (size_t i = 0; i < std::min<size_t>(5, m_times.size()); ++i)
        qInfo("%6lld ms  %s", m_times[i].first, qPrintable(m_times[i].second));
}

QTEST_MAIN(TestWmfCorpus)
#include "tst_wmfcorpus.moc"
