/*
 * Checks the conversion of pictures' colours into those of the display by comparing it with Little
 * CMS, called here in a slower and more exact way. A test gets a profile from an installed package
 * or builds one in memory, makes a ColourTransform of it and applies that to pixels in place.
 * reference() converts the same colours in doubles, and deltaE() measures how far apart the two
 * results look; up to 2 is accepted. An empty profile stands for sRGB throughout, as the picture's
 * or as the display's. One test goes the whole way through a JPEG file and the loader, and the
 * last ones cover profiles that must lead to no transform.
 */
#include "Fixtures.h"
#include "IccBytes.h"
#include "JpegBytes.h"

#include "picture/Loader.h"
#include "picture/raster/ColourTransform.h"
#include "picture/raster/ProfileLimits.h"

#include <QFile>
#include <QTest>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <random>

using picture::raster::Bytes;
using picture::raster::ColourTransform;

namespace {

using Rgb = std::array<int, 3>;
using Profile = std::vector<std::uint8_t>;

// The profiles are read from these folders at run time. Tests that depend on them check for an
// empty profile first, so that a missing package is reported as such and not as a wrong colour.
const char *const colord = "/usr/share/color/icc/colord/";
const char *const ghostscript = "/usr/share/color/icc/ghostscript/";

// A file that cannot be opened gives an empty profile. Callers have to check for that, since an
// empty profile otherwise means sRGB.
Profile readProfile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

Profile colordProfile(const char *name)
{
    return readProfile(QString(colord) + name + ".icc");
}

// Takes over the profile and closes it, so the caller must not use the handle afterwards. The
// first call has no buffer and only learns the size, the second writes the bytes.
Profile savedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Profile bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

Profile bytesOf(const QByteArray &bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Packs the channels as they are: each must lie within 0 to 255, and for a translucent pixel the
// caller has to premultiply them. An alpha of 255 with {200, 60, 40} gives 0xFFC83C28.
std::uint32_t argb(int a, const Rgb &c)
{
    return std::uint32_t(a) << 24 | std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8
            | std::uint32_t(c[2]);
}

// Drops the alpha and leaves the channels premultiplied if they were.
Rgb rgbOf(std::uint32_t pixel)
{
    return {int(pixel >> 16 & 0xff), int(pixel >> 8 & 0xff), int(pixel & 0xff)};
}

// Little CMS' own conversion by another route than the one under test: doubles, no
// optimisation, one pixel at a time, into the display profile (sRGB when empty), clipped to its
// gamut. `format` is TYPE_RGB_DBL or TYPE_CMYK_DBL (values 0 to 1, or 0 to 100 for CMYK).
std::array<double, 3> reference(const Profile &profile, cmsUInt32Number format,
                                const std::vector<double> &in, const Profile &display = {})
{
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE target = display.empty()
            ? cmsCreate_sRGBProfile()
            : cmsOpenProfileFromMem(display.data(), cmsUInt32Number(display.size()));
    cmsHTRANSFORM t = cmsCreateTransform(source, format, target, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    // Stays black if lcms can make no transform of the two profiles.
    std::array<double, 3> out{};
    if (t)
        cmsDoTransform(t, in.data(), out.data(), 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    // Conversions in doubles may leave the range for colours outside the target's gamut, which the
    // 8-bit pixels under test cannot do. Without clipping, such a colour would count as an error.
    for (double &v : out)
        v = std::clamp(v, 0.0, 1.0);
    return out;
}

// Converts a colour of the display profile to Lab, where distances can be measured. `rgb` is 0 to
// 1, and `display` must be the profile the colour was made for.
cmsCIELab labOf(const std::array<double, 3> &rgb, const Profile &display = {})
{
    cmsHPROFILE space = display.empty()
            ? cmsCreate_sRGBProfile()
            : cmsOpenProfileFromMem(display.data(), cmsUInt32Number(display.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(space, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsCIELab out{};
    cmsDoTransform(t, rgb.data(), &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(space);
    cmsCloseProfile(lab);
    return out;
}

// The colour difference by CIEDE2000 with all weights at 1. `shown` is 0 to 255 and is scaled
// here, `expected` is 0 to 1 already; both are read as colours of the same display profile.
double deltaE(const Rgb &shown, const std::array<double, 3> &expected, const Profile &display = {})
{
    cmsCIELab a = labOf({shown[0] / 255.0, shown[1] / 255.0, shown[2] / 255.0}, display);
    cmsCIELab b = labOf(expected, display);
    return cmsCIE2000DeltaE(&a, &b, 1, 1, 1);
}

QString describe(const Rgb &c)
{
    return QStringLiteral("%1,%2,%3").arg(c[0]).arg(c[1]).arg(c[2]);
}

// Patches across the gamut: primaries, secondaries, greys, skin, a brick red.
const std::vector<Rgb> patches{{255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
                               {0, 255, 255},   {255, 0, 255},   {0, 0, 0},       {64, 64, 64},
                               {128, 128, 128}, {230, 230, 230}, {255, 255, 255}, {224, 172, 140},
                               {200, 60, 40},   {30, 90, 160},   {90, 160, 30}};

} // namespace

// Needed for the data columns that hold whole profiles, in nothingToDoOrUnusable_data.
Q_DECLARE_METATYPE(Profile)

class TestPictureColour : public QObject
{
    Q_OBJECT

private slots:
    void taggedPatchesMatchLittleCms_data();
    void taggedPatchesMatchLittleCms();
    void tablesProfileMatchesLittleCms();
    void knownConversions_data();
    void knownConversions();
    void translucentPixelsKeepTheirAlpha();
    void greyProfile();
    void cmykThroughItsProfile_data();
    void cmykThroughItsProfile();
    void cmykWithoutProfileGetsTheDefault();
    void toTheDisplayProfile();
    void shownThroughTheLoader_data();
    void shownThroughTheLoader();
    void nothingToDoOrUnusable_data();
    void nothingToDoOrUnusable();
    void floatPipelinesUpToTheBound_data();
    void floatPipelinesUpToTheBound();
};

// The last profile exchanges two primaries, so a transform that ignored the profile would be far
// off and not just slightly wrong.
void TestPictureColour::taggedPatchesMatchLittleCms_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"AdobeRGB1998", "ProPhotoRGB", "WideGamutRGB", "SwappedRedAndGreen"})
        QTest::newRow(name) << QString(name);
}

// Converts all the colours in one call, as a row of pixels, and then holds each against
// reference().
void TestPictureColour::taggedPatchesMatchLittleCms()
{
    QFETCH(QString, name);
    const Profile profile = colordProfile(qPrintable(name));
    QVERIFY2(!profile.empty(), "colord-data's test profiles are not installed");
    // The empty second profile makes sRGB the target, as it does in reference() by default.
    const auto transform = ColourTransform::fromRgb(profile, {});
    QVERIFY(transform);
    // The patches, the darkest levels (where curves are steepest) and colours all over.
    std::vector<Rgb> colours = patches;
    // Adds {1, 0, 0} up to {11, 5, 0}.
    for (int v = 1; v < 12; ++v)
        colours.push_back({v, v / 2, 0});
    // The fixed seed gives the same 500 colours on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int i = 0; i < 500; ++i)
        colours.push_back({int(random() % 256), int(random() % 256), int(random() % 256)});
    std::vector<std::uint32_t> pixels(colours.size());
    std::transform(colours.begin(), colours.end(), pixels.begin(),
                   [](const Rgb &p) { return argb(255, p); });
    transform->apply(pixels.data(), int(pixels.size()));
    // Kept only for the line logged at the end, which shows how much of the tolerance is used.
    double worst = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb &p = colours[i];
        const auto expected =
                reference(profile, TYPE_RGB_DBL, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
        const double e = deltaE(rgbOf(pixels[i]), expected);
        worst = std::max(worst, e);
        QVERIFY2(e <= 2,
                 qPrintable(QStringLiteral("%1 shown as %2: delta E %3")
                                    .arg(describe(p), describe(rgbOf(pixels[i])))
                                    .arg(e)));
        // An opaque pixel has to stay opaque.
        QCOMPARE(pixels[i] >> 24, 0xffU);
    }
    qInfo("%s: %zu colours, largest delta E 2000 %.2f", qPrintable(name), colours.size(), worst);
}

// Matrix-shaper profiles take a path of their own; a profile of tables (as scanners and some
// editors write) goes through lcms' transform. This one swaps red and blue.
void TestPictureColour::tablesProfileMatchesLittleCms()
{
    // This transform computes the contents of the table. It works in 16 bits because the sampler
    // below gets and returns 16-bit values.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsPipeline *pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    // 17 grid points along each of the three channels, 4913 in all; colours in between are
    // interpolated.
    cmsStage *table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    // Calls the function once for every grid point, with the transform passed through as `cargo`.
    // The transform therefore has to live until this call returns.
    cmsStageSampleCLut16bit(
            table,
            [](const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) -> cmsInt32Number {
                // Swapping the input makes the table give stored red the Lab value of blue.
                const cmsUInt16Number swapped[3] = {in[2], in[1], in[0]};
                cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), swapped, out, 1);
                return 1;
            },
            toLab, 0);
    // From here on the pipeline owns the stage, and freeing the pipeline frees both.
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsHPROFILE tables = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(tables, 2.1); // lcms writes a table-only AToB0 as lut16 in v2
    cmsSetDeviceClass(tables, cmsSigInputClass);
    cmsSetColorSpace(tables, cmsSigRgbData);
    cmsSetPCS(tables, cmsSigLabData);
    // The profile keeps a copy of its own, so the pipeline can be freed before the profile is
    // saved.
    cmsWriteTag(tables, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(tables, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    const Profile profile = savedProfile(tables);
    const auto transform = ColourTransform::fromRgb(profile, {});
    QVERIFY(transform);
    for (const Rgb &p : patches) {
        std::uint32_t pixel = argb(255, p);
        transform->apply(&pixel, 1);
        const auto expected =
                reference(profile, TYPE_RGB_DBL, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
        QVERIFY2(deltaE(rgbOf(pixel), expected) <= 2, qPrintable(describe(rgbOf(pixel))));
    }
    // A check that does not lean on the reference: red has to come out as blue. If both routes
    // ignored the table they would agree with each other, but not with this.
    std::uint32_t red = argb(255, {255, 0, 0});
    transform->apply(&red, 1);
    QVERIFY2(rgbOf(red)[2] > 240 && rgbOf(red)[0] < 20, qPrintable(describe(rgbOf(red))));
}

// Fixed figures, so that an error shared by the transform and reference() would still be noticed.
void TestPictureColour::knownConversions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Rgb>("stored");
    QTest::addColumn<Rgb>("shown");
    QTest::newRow("Adobe RGB red") << "AdobeRGB1998" << Rgb{255, 0, 0} << Rgb{254, 0, 0};
    QTest::newRow("ProPhoto brick") << "ProPhotoRGB" << Rgb{200, 60, 40} << Rgb{255, 0, 43};
    QTest::newRow("swapped red") << "SwappedRedAndGreen" << Rgb{255, 0, 0} << Rgb{0, 255, 0};
}

// The figures a user sees, as eog shows them.
void TestPictureColour::knownConversions()
{
    // Each channel may be off by 3: the 254 expected for Adobe RGB's red accepts 251 to 255. The
    // actual value is logged as well.
    QFETCH(QString, name);
    QFETCH(Rgb, stored);
    QFETCH(Rgb, shown);
    const auto transform = ColourTransform::fromRgb(colordProfile(qPrintable(name)), {});
    QVERIFY(transform);
    std::uint32_t pixel = argb(255, stored);
    transform->apply(&pixel, 1);
    const Rgb actual = rgbOf(pixel);
    qInfo("%s %s shown as %s", qPrintable(name), qPrintable(describe(stored)),
          qPrintable(describe(actual)));
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(actual[c] - shown[c]) <= 3, qPrintable(describe(actual)));
}

// The transform gets premultiplied pixels and has to return premultiplied ones. Each translucent
// pixel is therefore compared with the converted opaque colour, scaled by its alpha.
void TestPictureColour::translucentPixelsKeepTheirAlpha()
{
    const auto transform = ColourTransform::fromRgb(colordProfile("AdobeRGB1998"), {});
    QVERIFY(transform);
    const Rgb colour{200, 100, 50};
    std::uint32_t opaque = argb(255, colour);
    transform->apply(&opaque, 1);
    // Takes in both ends, where undoing the premultiplication is hardest: at 0 there is nothing to
    // divide by, and at 1 every channel of this colour has been cut to 0. At 128 the stored pixel
    // is {100, 50, 25}.
    for (const int alpha : {0, 1, 128, 254}) {
        const Rgb premultiplied{colour[0] * alpha / 255, colour[1] * alpha / 255,
                                colour[2] * alpha / 255};
        // Between opaque pixels, as in a picture.
        std::array<std::uint32_t, 3> pixels{argb(255, colour), argb(alpha, premultiplied),
                                            argb(255, colour)};
        transform->apply(pixels.data(), 3);
        // The neighbours must come out as the opaque pixel did alone, so handling the translucent
        // one must not disturb the others in the row.
        QCOMPARE(pixels[0], opaque);
        QCOMPARE(pixels[2], opaque);
        QCOMPARE(int(pixels[1] >> 24), alpha);
        const Rgb shown = rgbOf(pixels[1]);
        const Rgb expected = rgbOf(opaque);
        for (int c = 0; c < 3; ++c) {
            // In a premultiplied pixel no channel may exceed the alpha. The next check allows 2
            // levels for what rounding loses.
            QVERIFY(shown[c] <= alpha);
            QVERIFY2(std::abs(shown[c] - expected[c] * alpha / 255) <= 2,
                     qPrintable(QStringLiteral("alpha %1: %2").arg(alpha).arg(describe(shown))));
        }
    }
}

// A grey picture with a linear grey profile: its middle grey is lighter in sRGB.
void TestPictureColour::greyProfile()
{
    cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
    // The curve is freed only after the profile has been made from it and saved.
    const Profile profile = savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    const auto transform = ColourTransform::fromRgb(profile, {});
    QVERIFY(transform);
    // The second pixel is the same grey at half alpha: 64 premultiplied by 128 stands for about
    // 128.
    std::array<std::uint32_t, 2> pixels{argb(255, {128, 128, 128}), argb(128, {64, 64, 64})};
    transform->apply(pixels.data(), 2);
    const double v = 128 / 255.0;
    const auto expected = reference(profile, TYPE_GRAY_DBL, {v});
    QVERIFY(deltaE(rgbOf(pixels[0]), expected) <= 2);
    // Linear light of 128 / 255 is about 188 in sRGB's curve, while an unconverted pixel would
    // still be 128.
    QVERIFY(rgbOf(pixels[0])[1] > 180);
    QCOMPARE(int(pixels[1] >> 24), 128);
    // Half the alpha must give half the converted value, within rounding. Converting the
    // premultiplied 64 directly would give something lighter.
    QVERIFY(std::abs(rgbOf(pixels[1])[1] - rgbOf(pixels[0])[1] / 2) <= 2);
}

// Both rows must lead to the same colours; only the way the inks are stored differs.
void TestPictureColour::cmykThroughItsProfile_data()
{
    QTest::addColumn<bool>("inverted");
    QTest::newRow("plain") << false;
    QTest::newRow("inverted, as Adobe writes them") << true;
}

void TestPictureColour::cmykThroughItsProfile()
{
    QFETCH(bool, inverted);
    // Another CMYK profile than the default one, as a picture would embed it.
    const Profile profile = readProfile(QString(ghostscript) + "ps_cmyk.icc");
    QVERIFY2(!profile.empty(), "libgs-common's profiles are not installed");
    // Unlike fromRgb, this returns a transform and not an optional result, since without a usable
    // CMYK profile there is a default one to fall back on.
    const auto transform = ColourTransform::fromCmyk(profile, inverted, {});
    const std::vector<std::array<int, 4>> inks{{0, 0, 0, 0},      {255, 0, 0, 0},
                                               {0, 255, 0, 0},    {0, 0, 255, 0},
                                               {0, 0, 0, 255},    {40, 160, 200, 20},
                                               {128, 128, 128, 0}};
    std::vector<std::uint8_t> stored;
    // Four bytes a pixel. When inverted, full cyan is stored as 0 and an ink that is not used as
    // 255.
    for (const auto &ink : inks)
        for (int v : ink)
            stored.push_back(std::uint8_t(inverted ? 255 - v : v));
    std::vector<std::uint32_t> pixels(inks.size());
    transform.applyCmyk(stored.data(), pixels.data(), int(inks.size()));
    for (std::size_t i = 0; i < inks.size(); ++i) {
        const auto &ink = inks[i];
        // The reference gets the inks themselves, never the inverted bytes. Dividing by 2.55 turns
        // 0 to 255 into the percentages lcms expects for CMYK.
        const auto expected =
                reference(profile, TYPE_CMYK_DBL,
                          {ink[0] / 2.55, ink[1] / 2.55, ink[2] / 2.55, ink[3] / 2.55});
        const double e = deltaE(rgbOf(pixels[i]), expected);
        QVERIFY2(e <= 2,
                 qPrintable(QStringLiteral("ink %1 shown as %2: delta E %3")
                                    .arg(i)
                                    .arg(describe(rgbOf(pixels[i])))
                                    .arg(e)));
        QCOMPARE(pixels[i] >> 24, 0xffU);
    }
    // Cyan ink is cyan, not its inverse.
    const Rgb cyan = rgbOf(pixels[1]);
    // The reference shares no inversion with the transform, but this guards the meaning of both:
    // full cyan has little red and much blue.
    QVERIFY(cyan[0] < 100 && cyan[2] > 150);
}

// Without an embedded profile, or with one that is no CMYK profile, SWOP's characterisation.
void TestPictureColour::cmykWithoutProfileGetsTheDefault()
{
    // The expected pixels come from naming the default profile outright, so this test holds only
    // while the transform's default has the same contents as this file.
    const Profile swop = readProfile(QString(ghostscript) + "default_cmyk.icc");
    QVERIFY2(!swop.empty(), "libgs-common's profiles are not installed");
    const auto expectedTransform = ColourTransform::fromCmyk(swop, false, {});
    const std::array<std::uint8_t, 8> stored{40, 160, 200, 20, 255, 0, 0, 0};
    std::array<std::uint32_t, 2> expected{};
    expectedTransform.applyCmyk(stored.data(), expected.data(), 2);
    // In turn no profile, a valid one for RGB and 300 bytes that are no profile at all. None of
    // them may fail or change the result.
    for (const Profile &profile : {Profile{}, colordProfile("AdobeRGB1998"), Profile(300, 7)}) {
        const auto transform = ColourTransform::fromCmyk(profile, false, {});
        std::array<std::uint32_t, 2> pixels{};
        transform.applyCmyk(stored.data(), pixels.data(), 2);
        // Exact equality and no tolerance, because the same profile has to be at work in both.
        QCOMPARE(pixels, expected);
    }
}

// With a display profile, even untagged (sRGB) pictures are converted into it.
void TestPictureColour::toTheDisplayProfile()
{
    const Profile display = colordProfile("AdobeRGB1998");
    const Profile srgb = savedProfile(cmsCreate_sRGBProfile());
    // An untagged picture counts as sRGB, so both profiles must give a transform and the same
    // expected colours.
    for (const Profile &profile : {Profile{}, srgb}) {
        const auto transform = ColourTransform::fromRgb(profile, display);
        QVERIFY(transform);
        std::array<std::uint32_t, 2> pixels{argb(255, {255, 0, 0}), argb(255, {200, 60, 40})};
        transform->apply(pixels.data(), 2);
        for (std::size_t i = 0; i < 2; ++i) {
            // The pixels were converted in place, so the stored colour is built again.
            const Rgb stored = rgbOf(i == 0 ? argb(255, {255, 0, 0}) : argb(255, {200, 60, 40}));
            const auto expected =
                    reference(srgb, TYPE_RGB_DBL,
                              {stored[0] / 255.0, stored[1] / 255.0, stored[2] / 255.0}, display);
            // The display profile is passed on because both colours are now values of that
            // profile; read as sRGB they would give a wrong distance.
            QVERIFY(deltaE(rgbOf(pixels[i]), expected, display) <= 2);
        }
        // sRGB's red is well inside Adobe RGB.
        QVERIFY(rgbOf(pixels[0])[0] < 230);
    }
}

// The RGB profiles, a CMYK one and a profile too long for a single segment, each of which goes
// through the whole way from file to picture.
void TestPictureColour::shownThroughTheLoader_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("cmyk");
    QTest::addColumn<int>("padding"); // bytes after the profile's own, which lcms ignores
    for (const char *name : {"AdobeRGB1998", "ProPhotoRGB", "WideGamutRGB", "SwappedRedAndGreen"})
        QTest::newRow(name) << QString(colord) + name + ".icc" << false << 0;
    QTest::newRow("inverted CMYK with its own profile")
            << QString(ghostscript) + "ps_cmyk.icc" << true << 0;
    // A JPEG segment holds at most 65519 bytes of a profile: this one comes in three.
    QTest::newRow("AdobeRGB1998 in three chunks")
            << QString(colord) + "AdobeRGB1998.icc" << false << 150000;
}

// A JPEG of flat patches with the profile embedded, loaded and shown as the window shows it:
// every patch within delta E 2000 of 2 of lcms' conversion of what the file stores.
void TestPictureColour::shownThroughTheLoader()
{
    QFETCH(QString, profile);
    QFETCH(bool, cmyk);
    QFETCH(int, padding);
    Profile icc = readProfile(profile);
    QVERIFY2(!icc.empty(), qPrintable(profile + " is not installed"));
    // The zeros make the profile long without changing what it says. Two segments hold 2 * 65519 =
    // 131038 bytes, less than the 150000 added, so a third is needed and the loader has to join
    // them in order.
    icc.resize(icc.size() + std::size_t(padding), 0);
    constexpr int side = 16; // one JPEG block a patch: at quality 100 each stays flat
    // All patches side by side in one strip: 15 of them make 240 x 16 pixels.
    QImage picture(side * int(patches.size()), side, QImage::Format_RGB32);
    for (std::size_t i = 0; i < patches.size(); ++i)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                picture.setPixel(int(i) * side + x, y, argb(255, patches[i]));
    const QByteArray bytes =
            jpegbytes::encoded(picture,
                               {.cmyk = cmyk,
                                .quality = 100,
                                .iccProfile = QByteArray(reinterpret_cast<const char *>(icc.data()),
                                                         qsizetype(icc.size()))});
    fixtures::Folder folder;
    const auto loaded = picture::load(folder.write("tagged.jpg", bytes));
    QVERIFY(loaded.ok());
    const QSize size = picture.size();
    // Rendered whole and at its own size, so that no scaling mixes neighbouring patches.
    const QImage shown = loaded.value().render(size, QRect(QPoint(0, 0), size)).image;
    QCOMPARE(shown.size(), size);
    // What the file stores: Qt's reader converts no colours (and CMYK only naively, so for CMYK
    // the inks are the ones the writer made of each patch).
    const QImage stored = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    for (std::size_t i = 0; i < patches.size(); ++i) {
        // The middle of the patch, 8 pixels from its left edge, away from the borders to its
        // neighbours.
        const QPoint at(int(i) * side + side / 2, side / 2);
        std::array<double, 3> expected{};
        if (cmyk) {
            // As the writer inverts them: the light each ink lets through, and the brightest.
            const Rgb &p = patches[i];
            // The brightest channel decides the black ink and the others are taken relative to it.
            // For {200, 60, 40} the inks are 0, 70 and 80 percent with 21.6 percent black. Pure
            // black has no brightest channel to divide by, so all four are 100.
            const int most = std::max({p[0], p[1], p[2]});
            const auto ink = [&](int c) { return most ? 100.0 - c * 100.0 / most : 100.0; };
            expected = reference(icc, TYPE_CMYK_DBL,
                                 {ink(p[0]), ink(p[1]), ink(p[2]), 100.0 - most / 2.55});
        } else {
            // Taking the colour from the decoded file and not from the patch keeps the JPEG's own
            // rounding out of the measured difference.
            const Rgb s = rgbOf(stored.pixel(at));
            expected = reference(icc, TYPE_RGB_DBL, {s[0] / 255.0, s[1] / 255.0, s[2] / 255.0});
        }
        const Rgb actual = rgbOf(shown.pixel(at));
        const double e = deltaE(actual, expected);
        QVERIFY2(e <= 2,
                 qPrintable(QStringLiteral("patch %1 shown as %2: delta E %3")
                                    .arg(describe(patches[i]), describe(actual))
                                    .arg(e)));
    }
}

// Every row must give no transform, either because picture and display agree or because a profile
// cannot be used.
void TestPictureColour::nothingToDoOrUnusable_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<Profile>("display");
    QTest::newRow("sRGB to sRGB") << Profile{} << Profile{};
    QTest::newRow("random bytes") << Profile(500, 0x55) << Profile{};
    // 200 bytes cover the 128-byte header and only the beginning of what follows, so the tags it
    // lists are not there.
    QTest::newRow("a cut profile") << [] {
        Profile p = colordProfile("AdobeRGB1998");
        p.resize(200);
        return p;
    }() << Profile{};
    QTest::newRow("sRGB to an unusable display") << Profile{} << Profile(500, 0x55);
    // A valid profile, but for four channels, so it must not be applied to RGB pixels.
    QTest::newRow("a CMYK profile for RGB pixels")
            << readProfile(QString(ghostscript) + "default_cmyk.icc") << Profile{};
    // Each element is read in anew: 16 times 12 MB is past the build's memory budget.
    QTest::newRow("a pipeline naming a 12 MB table 16 times")
            << bytesOf(iccbytes::sharedTables(16, 100)) << Profile{};
}

// An empty result is the one answer for nothing to do and for an unusable profile, so this test
// does not tell them apart.
void TestPictureColour::nothingToDoOrUnusable()
{
    QFETCH(Profile, profile);
    QFETCH(Profile, display);
    QVERIFY(!ColourTransform::fromRgb(profile, display));
}

// Float pipelines are converted up to the longest one allowed, and one element more makes the
// profile count as none, embedded or the display's.
void TestPictureColour::floatPipelinesUpToTheBound_data()
{
    QTest::addColumn<iccbytes::Role>("role");
    QTest::addColumn<int>("stages");
    QTest::addColumn<bool>("converted");
    using iccbytes::Role;
    // Taken from the limit itself, so the rows move along when it is changed.
    const int bound = int(picture::raster::MaxPipelineElements);
    QTest::newRow("embedded, at the bound") << Role::RgbInput << bound << true;
    QTest::newRow("embedded, past it") << Role::RgbInput << bound + 1 << false;
    QTest::newRow("display, at the bound") << Role::RgbDisplay << bound << true;
    QTest::newRow("display, past it") << Role::RgbDisplay << bound + 1 << false;
}

// Also applies the longest pipeline allowed, since a transform that could be built but left the
// pixels as they are would be no use.
void TestPictureColour::floatPipelinesUpToTheBound()
{
    QFETCH(iccbytes::Role, role);
    QFETCH(int, stages);
    QFETCH(bool, converted);
    const Profile profile = bytesOf(iccbytes::longPipeline(role, stages));
    // The profile goes to the side its role names, and the other side is left empty for sRGB.
    const bool display = role == iccbytes::Role::RgbDisplay;
    const auto transform =
            ColourTransform::fromRgb(display ? Profile{} : profile, display ? profile : Profile{});
    QCOMPARE(bool(transform), converted);
    // Past the bound there is nothing to apply and the test ends here.
    if (!transform)
        return;
    // Each matrix halves the channels: what comes out is far darker than what went in.
    std::array<std::uint32_t, 1> pixel{argb(255, {250, 250, 250})};
    // The pixel is grey, so looking at green alone is enough to see that it was darkened.
    transform->apply(pixel.data(), 1);
    QVERIFY2(rgbOf(pixel[0])[1] < 200, qPrintable(QString::number(rgbOf(pixel[0])[1])));
}

// As QImage is all that is used for pictures here, no GUI application is started. The moc file
// follows because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPictureColour)
#include "tst_picture_colour.moc"
