// Conformance over real files that others wrote: every file of the shared test corpus through
// the real loader and two renders, each judged against the class its manifest gives it.

#include "ChildProbe.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <iterator>

using probe::Outcome;

namespace {

constexpr double MillisecondsPerFile = 2000;
constexpr qint64 PeakGrowthKiB = qint64(1) << 20; // 1 GiB
constexpr int HangSeconds = 20;

struct Row
{
    QString path;
    QString format; // by the extension: jpg, bmp, wmf, gif, ico or other
    QString expect; // valid, questionable or invalid
    QSize size; // invalid when the manifest gives none
};

// Where Zinoskop's answer differs from the manifest's class for a reason that lies with the
// file or with Qt's readers, not with us.
struct Explained
{
    const char *path;
    Outcome outcome;
    const char *reason;
};

constexpr Explained explained[] = {
        // Damage our BMP reader passes over, as Qt's did and Pillow and gdk-pixbuf do.
        {"bmpsuite/bmp/b/badbitssize.bmp", Outcome::Shown,
         "only the header's image size is wrong; the pixels follow from width, height and depth"},
        {"bmpsuite/bmp/b/baddens1.bmp", Outcome::Shown, "only the density is absurd"},
        {"bmpsuite/bmp/b/baddens2.bmp", Outcome::Shown, "only the density is absurd"},
        {"bmpsuite/bmp/b/badfilesize.bmp", Outcome::Shown, "only the header's file size is wrong"},
        {"bmpsuite/bmp/b/badrle.bmp", Outcome::Shown,
         "runs that reach past the picture are cut there, as Qt's BMP reader cut them"},
        {"bmpsuite/bmp/b/badrlebis.bmp", Outcome::Shown,
         "runs that reach past the picture are cut there, as Qt's BMP reader cut them"},
        {"bmpsuite/bmp/b/badrleter.bmp", Outcome::Shown,
         "runs that reach past the picture are cut there, as Qt's BMP reader cut them"},
        {"bmpsuite/bmp/b/badrle4.bmp", Outcome::Shown,
         "runs that reach past the picture are cut there, as Qt's BMP reader cut them"},
        {"bmpsuite/bmp/b/badrle4bis.bmp", Outcome::Shown,
         "runs that reach past the picture are cut there, as Qt's BMP reader cut them"},
        {"bmpsuite/bmp/b/badrle4ter.bmp", Outcome::Shown,
         "runs that reach past the picture are cut there, as Qt's BMP reader cut them"},
        {"bmpsuite/bmp/b/rgb16-880.bmp", Outcome::Shown,
         "a colour channel of 0 bits, which the format leaves open; ImageMagick and gdk-pixbuf "
         "show it too"},
        {"bmpsuite/bmp/b/rletopdown.bmp", Outcome::Shown,
         "a top-down RLE bitmap, which the format forbids; decoded anyway, as Qt's BMP reader did"},
        {"image-rs/bmp/bad/Bad_unusual_extend_buffer_usage.bmp", Outcome::Shown,
         "RLE4 data that image-rs refuses; decoded, as Qt's BMP reader and gdk-pixbuf do"},
        // Sizes: a GIF is as large as its logical screen, which the manifest's own notes give;
        // its figures for these two are Pillow's canvas, grown to a frame that reaches past it.
        {"image-rs/gif/anim/oob.gif", Outcome::Shown, "logical screen 32 x 32"},
        {"image-rs/gif/simple/issue_1455_oversized.gif", Outcome::Shown, "logical screen 10 x 10"},
        // Icons that Qt's icon reader shows, as ImageMagick does.
        {"gdk-pixbuf/ico/fail/invalid.1.ico", Outcome::Shown,
         "its entry names an unknown compression, which Qt's icon reader does not look at"},
        {"image-rs/ico/bad/Bad_smile-incorrect-image-length.ico", Outcome::Shown,
         "only the directory's byte count is wrong; Pillow, ImageMagick and gdk-pixbuf show it "
         "too"},
        // The manifest gives the stored size; a picture is as large as it stands upright.
        {"pillow/jpg/orientation_rectangle.jpg", Outcome::Shown,
         "stored 2 x 1, turned a quarter by its EXIF orientation"},
};

QList<Row> readManifest(const QString &file)
{
    QList<Row> rows;
    QFile manifest(file);
    if (!manifest.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    for (const QByteArray &line : lines.mid(1)) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() < 5)
            continue;
        const int width = cells[3].toInt();
        const int height = cells[4].toInt();
        rows.append({QString::fromUtf8(cells[0]), QString::fromUtf8(cells[1]),
                     QString::fromUtf8(cells[2]),
                     width > 0 && height > 0 ? QSize(width, height) : QSize()});
    }
    return rows;
}

// What the manifest's class asks of the outcome; empty when it is met.
QString classMismatch(const Row &row, const probe::Report &report)
{
    const bool shown = report.outcome == Outcome::Shown;
    const bool refused = report.outcome == Outcome::NoPicture;
    if (row.expect == "valid") {
        if (!shown)
            return "valid, not shown";
        if (row.size.isValid() && report.natural != row.size)
            return QString("valid at %1 x %2, shown at %3 x %4")
                    .arg(row.size.width())
                    .arg(row.size.height())
                    .arg(report.natural.width())
                    .arg(report.natural.height());
        return {};
    }
    if (row.expect == "invalid")
        return refused ? QString() : QString("invalid, not refused");
    if (row.expect == "questionable")
        return shown || refused ? QString() : QString("questionable, neither shown nor refused");
    return QString("unknown class \"%1\"").arg(row.expect);
}

// What no file may do, whatever its class.
QString boundBroken(const probe::Report &report)
{
    if (report.outcome == Outcome::Crashed || report.outcome == Outcome::Hung)
        return QString(probe::name(report.outcome));
    if (report.milliseconds > MillisecondsPerFile)
        return QString("took %1 ms").arg(report.milliseconds, 0, 'f', 0);
    if (report.peakGrowthKiB > PeakGrowthKiB)
        return QString("grew by %1 MiB").arg(report.peakGrowthKiB / 1024);
    return {};
}

QString described(const probe::Report &report)
{
    QString text = probe::name(report.outcome);
    if (report.outcome == Outcome::NoPicture)
        text += QString(" (error %1)").arg(report.errorNumber);
    if (report.natural.isValid() && !report.natural.isEmpty())
        text += QString(" at %1 x %2").arg(report.natural.width()).arg(report.natural.height());
    if (!report.detail.isEmpty())
        text += ", " + report.detail;
    return text;
}

const Explained *explanationFor(const QString &path)
{
    const auto found = std::find_if(std::begin(explained), std::end(explained),
                                    [&](const Explained &e) { return path == e.path; });
    return found == std::end(explained) ? nullptr : found;
}

// Qt loads its image plugins on first use; the program has them loaded after its first
// picture, so a child's timing should not include it.
void loadImagePlugins()
{
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::red);
    for (const char *format : {"jpg", "bmp", "ico", "png"}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(dot);
    }
}

} // namespace

class TestPictureCorpus : public QObject
{
    Q_OBJECT

private slots:
    void everyFileMeetsItsClass();
};

void TestPictureCorpus::everyFileMeetsItsClass()
{
    const QDir corpus(ZINOSKOP_CORPUS_DIR);
    if (!corpus.exists("MANIFEST.tsv"))
        QSKIP(qPrintable("SKIPPED: no test corpus at " + corpus.absolutePath()
                         + ": conformance over real files was not checked"));
    const QList<Row> rows = readManifest(corpus.filePath("MANIFEST.tsv"));
    QVERIFY2(!rows.isEmpty(), "the manifest lists no file");
    loadImagePlugins();

    struct Tally
    {
        int files = 0;
        QMap<Outcome, int> outcomes;
    };
    QMap<QString, Tally> tallies; // by "format class"
    QStringList failures;
    QStringList explanations;
    QList<const Explained *> used;
    QString slowest;
    double slowestMilliseconds = 0;
    QString largest;
    qint64 largestKiB = 0;

    for (const Row &row : rows) {
        const QString file = corpus.filePath(row.path);
        const probe::Report report =
                probe::loadAndRender(QFile::encodeName(file).toStdString(), HangSeconds);
        Tally &tally = tallies[row.format + " " + row.expect];
        ++tally.files;
        ++tally.outcomes[report.outcome];
        if (report.milliseconds > slowestMilliseconds) {
            slowest = row.path;
            slowestMilliseconds = report.milliseconds;
        }
        if (report.peakGrowthKiB > largestKiB) {
            largest = row.path;
            largestKiB = report.peakGrowthKiB;
        }

        if (const QString broken = boundBroken(report); !broken.isEmpty()) {
            failures << row.path + ": " + broken + ": " + described(report);
            continue;
        }
        const QString mismatch = classMismatch(row, report);
        if (mismatch.isEmpty())
            continue;
        const Explained *explanation = explanationFor(row.path);
        if (explanation && explanation->outcome == report.outcome) {
            used << explanation;
            explanations << row.path + ": " + mismatch + ": " + described(report) + ": "
                            + explanation->reason;
        } else {
            failures << row.path + ": " + mismatch + ": " + described(report);
        }
    }
    for (const Explained &e : explained) {
        if (!used.contains(&e))
            failures << QString("%1: explained as %2, but it is not a difference now")
                                .arg(e.path, probe::name(e.outcome));
    }

    qInfo("%lld files judged; slowest %.0f ms (%s); largest growth %lld MiB (%s)",
          qsizetype(rows.size()), slowestMilliseconds, qPrintable(slowest), largestKiB / 1024,
          qPrintable(largest));
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        QStringList parts;
        for (auto o = it->outcomes.cbegin(); o != it->outcomes.cend(); ++o)
            parts << QString("%1 %2").arg(o.value()).arg(probe::name(o.key()));
        qInfo("%-17s %3d: %s", qPrintable(it.key()), it->files, qPrintable(parts.join(", ")));
    }
    qInfo("%lld differences explained:", qsizetype(explanations.size()));
    for (const QString &line : explanations)
        qInfo("  %s", qPrintable(line));
    for (const QString &line : failures)
        qWarning("MISMATCH %s", qPrintable(line));
    QVERIFY2(failures.isEmpty(), qPrintable(QString("%1 files fail").arg(failures.size())));
}

QTEST_MAIN(TestPictureCorpus)
#include "tst_picture_corpus.moc"
