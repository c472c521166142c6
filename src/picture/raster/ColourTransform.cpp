#include "ColourTransform.h"

#include "MatrixShaper.h"
#include "ProfileLimits.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace picture::raster {

namespace {

// Pictures are photographs and drawings, not proofs: perceptual intent, which maps a wide gamut
// smoothly where a profile has tables for it (CMYK profiles do), and is relative colorimetric for
// the matrix profiles most cameras embed. jpgicc's default too, so it stays the reference.
constexpr cmsUInt32Number intent = INTENT_PERCEPTUAL;
// One transform serves every render thread: lcms' one-pixel cache would be shared state.
constexpr cmsUInt32Number flags = cmsFLAGS_NOCACHE;

// QImage::Format_ARGB32(_Premultiplied) is a native 32-bit word: its bytes run B, G, R, A on
// little-endian machines.
constexpr bool littleEndian = std::endian::native == std::endian::little;
constexpr cmsUInt32Number straightFormat = littleEndian ? TYPE_BGRA_8 : TYPE_ARGB_8;

// Where Debian's libgs-common puts Ghostscript's default CMYK profile, a SWOP characterisation:
// what CMYK JPEGs without a profile (mostly from US prepress) were made for.
constexpr const char *defaultCmykPath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct CloseProfile
{
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, CloseProfile>;

// A profile's colour space as the file has it: any 32 bits, not only the enum's values.
std::uint32_t colourSpace(const Profile &profile)
{
    return static_cast<std::uint32_t>(cmsGetColorSpace(profile.get()));
}

Profile open(Bytes bytes, cmsContext context = nullptr)
{
    if (bytes.empty() || bytes.size() > std::size_t(0x7fffffff))
        return nullptr;
    return Profile(cmsOpenProfileFromMemTHR(context, bytes.data(), cmsUInt32Number(bytes.size())));
}

// The display's profile if colours can be converted to it; else nothing, which stands for sRGB.
Bytes usable(Bytes display)
{
    if (!withinProfileLimits(display))
        return {};
    const Profile profile = open(display);
    if (profile && colourSpace(profile) == cmsSigRgbData
        && cmsIsIntentSupported(profile.get(), intent, LCMS_USED_AS_OUTPUT))
        return display;
    return {};
}

// A usable display profile, or sRGB's when it is empty.
Profile openDisplay(Bytes display, cmsContext context)
{
    return display.empty() ? Profile(cmsCreate_sRGBProfileTHR(context)) : open(display, context);
}

const std::vector<std::uint8_t> &defaultCmykProfile()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream file(defaultCmykPath, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>());
    }();
    return bytes;
}

std::string cacheKey(char kind, Bytes profile, Bytes display)
{
    std::string key(1, kind);
    key += std::to_string(profile.size());
    key += ':';
    key.append(reinterpret_cast<const char *>(profile.data()), profile.size());
    key.append(reinterpret_cast<const char *>(display.data()), display.size());
    return key;
}

// Premultiplied ARGB32 to straight, and back with `alpha`; opaque pixels pass as they are.
std::uint32_t unpremultiplied(std::uint32_t p)
{
    const std::uint32_t a = p >> 24;
    if (a == 0xff || a == 0)
        return p;
    const auto c = [&](int shift) {
        return std::min((((p >> shift) & 0xffU) * 255 + a / 2) / a, 255U) << shift;
    };
    return a << 24 | c(16) | c(8) | c(0);
}

std::uint32_t premultiplied(std::uint32_t p, std::uint32_t alpha)
{
    if (alpha == 0xff)
        return 0xff000000U | (p & 0xffffffU);
    const auto c = [&](int shift) {
        return ((((p >> shift) & 0xffU) * alpha + 127) / 255) << shift;
    };
    return alpha << 24 | c(16) | c(8) | c(0);
}

// What building one transform may take: a build past either gives no transform, and the
// picture is shown as untagged. Real profiles take a few milliseconds and under a megabyte
// (Ghostscript's SWOP profile into sRGB, the slowest of Debian's: 35 ms, 0.7 MiB kept); the time
// is the build thread's own, so a busy machine does not make a sound profile fail.
constexpr std::int64_t BuildNanoseconds = 250'000'000;
constexpr std::int64_t BuildBytes = std::int64_t(128) << 20;

std::int64_t threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Little CMS has no way to stop a build, but it allocates as it goes (each element of a pipeline
// read, each table made) and gives up where an allocation fails: a context of our own lets every
// allocation of a build fail once the build is past its budget. Each block carries its size and
// its budget in front, so that it can be freed on any thread and at any time.
struct Budget
{
    std::atomic<std::int64_t> bytes{0};
    std::int64_t deadline = 0; // the build thread's CPU time
    std::atomic<bool> building{true};
    std::atomic<bool> exceeded{false};
};

struct alignas(std::max_align_t) BlockHead
{
    Budget *budget;
    std::size_t size;
};

void *budgetedMalloc(cmsContext context, cmsUInt32Number size)
{
    // While lcms makes the context itself it asks with a context of its own making, which
    // carries no budget yet.
    auto *budget = static_cast<Budget *>(cmsGetContextUserData(context));
    if (budget && budget->building.load(std::memory_order_relaxed)) {
        if (budget->bytes.load(std::memory_order_relaxed) + std::int64_t(size) > BuildBytes
            || threadNanoseconds() > budget->deadline) {
            budget->exceeded = true;
            return nullptr;
        }
    }
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): lcms frees it through budgetedFree
    auto *head = static_cast<BlockHead *>(std::malloc(sizeof(BlockHead) + size));
    if (!head)
        return nullptr;
    *head = {budget, size};
    if (budget)
        budget->bytes += std::int64_t(size);
    return head + 1;
}

void budgetedFree(cmsContext, void *block)
{
    if (!block)
        return;
    BlockHead *head = static_cast<BlockHead *>(block) - 1;
    if (head->budget)
        head->budget->bytes -= std::int64_t(head->size);
    std::free(head); // NOLINT(cppcoreguidelines-no-malloc)
}

void *budgetedRealloc(cmsContext context, void *block, cmsUInt32Number size)
{
    void *grown = budgetedMalloc(context, size);
    if (!grown || !block)
        return grown;
    const BlockHead *head = static_cast<BlockHead *>(block) - 1;
    std::memcpy(grown, block, std::min(head->size, std::size_t(size)));
    budgetedFree(context, block);
    return grown;
}

cmsPluginMemHandler budgetedMemory = {
        {cmsPluginMagicNumber, 2000, cmsPluginMemHandlerSig, nullptr},
        budgetedMalloc,
        budgetedFree,
        budgetedRealloc,
        nullptr,
        nullptr,
        nullptr,
};

} // namespace

struct ColourTransform::Handle
{
    enum class Input { Rgb, Grey, Cmyk, NaiveCmyk };
    Input input = Input::Rgb;
    bool inverted = false; // NaiveCmyk: Adobe's inverted CMYK
    std::optional<MatrixShaper> shaper; // Rgb between matrix-shaper profiles
    cmsHTRANSFORM transform = nullptr; // other Rgb, and Cmyk; from straight pixels
    std::array<std::uint32_t, 256> grey{}; // Grey: each level's opaque ARGB32
    Budget budget;
    cmsContext context = nullptr; // what `transform` was built in, under `budget`

    Handle()
    {
        budget.deadline = threadNanoseconds() + BuildNanoseconds;
        context = cmsCreateContext(&budgetedMemory, &budget);
    }
    // Whether the build kept within its budget; no allocation is refused after this.
    bool built()
    {
        budget.building = false;
        return context && !budget.exceeded;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle(Handle &&) = delete;
    Handle &operator=(Handle &&) = delete;
    ~Handle()
    {
        if (transform)
            cmsDeleteTransform(transform);
        if (context)
            cmsDeleteContext(context);
    }
};

namespace {

using Handle = ColourTransform::Handle;

// Transforms of the profiles seen lately; a folder of photographs from one camera shares one.
// The lock guards the map alone, never a build: a render never waits for another one's build,
// though two may build the same transform at once.
std::shared_ptr<const Handle> cached(const std::string &key,
                                     const std::function<std::shared_ptr<Handle>()> &make)
{
    // Never destroyed: renders and work ahead may still ask for it while the program ends.
    static auto *const mutex = new std::mutex;
    static auto *const cache = new std::map<std::string, std::shared_ptr<const Handle>>;
    constexpr std::size_t capacity = 8;
    {
        const std::lock_guard lock(*mutex);
        if (const auto found = cache->find(key); found != cache->end())
            return found->second;
    }
    std::shared_ptr<const Handle> made = make();
    const std::lock_guard lock(*mutex);
    if (cache->size() >= capacity)
        cache->clear();
    cache->emplace(key, made); // an unusable profile is remembered as such, too
    return made;
}

std::shared_ptr<Handle> makeRgb(Bytes profile, Bytes display)
{
    if (!withinProfileLimits(profile))
        return nullptr;
    auto handle = std::make_shared<Handle>();
    const cmsContext context = handle->context;
    const Profile source =
            profile.empty() ? Profile(cmsCreate_sRGBProfileTHR(context)) : open(profile, context);
    if (!source)
        return nullptr;
    const Profile target = openDisplay(display, context);
    if (!target)
        return nullptr;
    const std::uint32_t space = colourSpace(source);
    const bool grey = space == cmsSigGrayData;
    if (space != cmsSigRgbData && !grey)
        return nullptr;
    if (grey) {
        // Grey has 256 levels: a table, sampled unoptimised (lcms' optimised 16-bit path was 2
        // to 3 levels off in the darkest colours).
        cmsHTRANSFORM transform =
                cmsCreateTransformTHR(context, source.get(), TYPE_GRAY_16, target.get(),
                                      TYPE_RGB_16, intent, flags | cmsFLAGS_NOOPTIMIZE);
        if (!transform || !handle->built()) {
            if (transform)
                cmsDeleteTransform(transform);
            return nullptr;
        }
        handle->input = Handle::Input::Grey;
        std::array<std::uint16_t, 256> levels{};
        std::array<std::uint16_t, std::size_t(3) * 256> rgb{};
        for (int v = 0; v < 256; ++v)
            levels[v] = std::uint16_t(v * 257);
        cmsDoTransform(transform, levels.data(), rgb.data(), 256);
        cmsDeleteTransform(transform);
        const auto level = [](std::uint16_t v) { return std::uint32_t(v * 255 + 32767) / 65535; };
        for (std::size_t v = 0; v < 256; ++v)
            handle->grey[v] = 0xff000000U | level(rgb[3 * v]) << 16 | level(rgb[3 * v + 1]) << 8
                    | level(rgb[3 * v + 2]);
        return handle;
    }
    handle->shaper = MatrixShaper::between(source.get(), target.get());
    if (!handle->shaper)
        handle->transform = cmsCreateTransformTHR(context, source.get(), straightFormat,
                                                  target.get(), straightFormat, intent, flags);
    if (!handle->built() || (!handle->shaper && !handle->transform))
        return nullptr;
    return handle;
}

// Through `profile`, or the default profile when it is empty; nothing when `profile` is no
// usable CMYK profile.
std::shared_ptr<Handle> makeCmyk(Bytes profile, bool inverted, Bytes display)
{
    auto handle = std::make_shared<Handle>();
    handle->input = Handle::Input::Cmyk;
    handle->inverted = inverted;
    const Bytes bytes = profile.empty() ? Bytes(defaultCmykProfile()) : profile;
    const Profile source = withinProfileLimits(bytes) ? open(bytes, handle->context) : nullptr;
    if (source && colourSpace(source) == cmsSigCmykData) {
        const Profile target = openDisplay(display, handle->context);
        if (target)
            handle->transform = cmsCreateTransformTHR(handle->context, source.get(),
                                                      inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                                      target.get(), straightFormat, intent, flags);
    }
    if (handle->built() && handle->transform)
        return handle;
    if (!profile.empty())
        return nullptr;
    if (handle->transform) // built past its budget
        cmsDeleteTransform(std::exchange(handle->transform, nullptr));
    handle->input = Handle::Input::NaiveCmyk;
    return handle;
}

} // namespace

ColourTransform::ColourTransform(std::shared_ptr<const Handle> handle) : m_handle(std::move(handle))
{ }

std::optional<ColourTransform> ColourTransform::fromRgb(Bytes profile, Bytes display)
{
    display = usable(display);
    if (profile.empty() && display.empty())
        return std::nullopt;
    auto handle =
            cached(cacheKey('r', profile, display), [&] { return makeRgb(profile, display); });
    if (!handle)
        return std::nullopt;
    return ColourTransform(std::move(handle));
}

ColourTransform ColourTransform::fromCmyk(Bytes profile, bool inverted, Bytes display)
{
    display = usable(display);
    const char kind = inverted ? 'i' : 'c';
    auto handle = cached(cacheKey(kind, profile, display),
                         [&] { return makeCmyk(profile, inverted, display); });
    if (!handle)
        handle = cached(cacheKey(kind, {}, display),
                        [&] { return makeCmyk({}, inverted, display); });
    return ColourTransform(std::move(handle));
}

void ColourTransform::apply(std::uint32_t *argb, int count) const
{
    const Handle &h = *m_handle;
    if (h.input != Handle::Input::Rgb && h.input != Handle::Input::Grey)
        return;
    const auto convert = [&](std::uint32_t *straight, int n) {
        if (h.shaper) {
            h.shaper->apply(straight, n);
            return;
        }
        if (h.transform) {
            cmsDoTransform(h.transform, straight, straight, cmsUInt32Number(n));
            return;
        }
        // Grey pixels come as RGB with equal channels.
        for (int i = 0; i < n; ++i)
            straight[i] =
                    (straight[i] & 0xff000000U) | (h.grey[straight[i] >> 8 & 0xff] & 0xffffffU);
    };
    // Translucent pixels are converted straight and premultiplied again.
    constexpr int chunk = 1024;
    std::array<std::uint32_t, chunk> straight{};
    for (int done = 0; done < count; done += chunk) {
        std::uint32_t *pixels = argb + done;
        const int n = std::min(chunk, count - done);
        if (std::all_of(pixels, pixels + n, [](std::uint32_t p) { return p >> 24 == 0xff; })) {
            convert(pixels, n);
            continue;
        }
        for (int i = 0; i < n; ++i)
            straight[i] = unpremultiplied(pixels[i]);
        convert(straight.data(), n);
        for (int i = 0; i < n; ++i)
            pixels[i] = premultiplied(straight[i], pixels[i] >> 24);
    }
}

void ColourTransform::applyCmyk(const std::uint8_t *cmyk, std::uint32_t *argb, int count) const
{
    const Handle &h = *m_handle;
    if (h.input == Handle::Input::Cmyk) {
        std::fill_n(argb, count, 0xff000000U); // lcms leaves the alpha it has no source for
        cmsDoTransform(h.transform, cmyk, argb, cmsUInt32Number(count));
        return;
    }
    if (h.input != Handle::Input::NaiveCmyk)
        return;
    // Without any usable profile: ink subtracts from white, black darkens all.
    for (int i = 0; i < count; ++i) {
        const std::uint8_t *p = cmyk + std::size_t(4) * i;
        const auto white = [&](int c) { return h.inverted ? p[c] : 255 - p[c]; };
        const int k = white(3);
        const auto ink = [&](int c) { return std::uint32_t((white(c) * k + 127) / 255); };
        argb[i] = 0xff000000U | ink(0) << 16 | ink(1) << 8 | ink(2);
    }
}

struct ColourConversion::State
{
    bool cmyk = false;
    std::vector<std::uint8_t> profile;
    bool inverted = false;
    std::mutex lock; // guards what follows, never a build
    bool done = false;
    std::optional<ColourTransform> made;
};

ColourConversion ColourConversion::rgb(std::vector<std::uint8_t> profile)
{
    ColourConversion conversion;
    conversion.m_state = std::make_shared<State>();
    conversion.m_state->profile = std::move(profile);
    return conversion;
}

ColourConversion ColourConversion::cmyk(std::vector<std::uint8_t> profile, bool inverted)
{
    ColourConversion conversion = rgb(std::move(profile));
    conversion.m_state->cmyk = true;
    conversion.m_state->inverted = inverted;
    return conversion;
}

std::optional<ColourTransform> ColourConversion::transform() const
{
    State &state = *m_state;
    {
        const std::lock_guard lock(state.lock);
        if (state.done)
            return state.made;
    }
    const std::shared_ptr<const std::vector<std::uint8_t>> shared = displayProfile();
    const Bytes display = shared ? Bytes(*shared) : Bytes();
    std::optional<ColourTransform> made = state.cmyk
            ? ColourTransform::fromCmyk(state.profile, state.inverted, display)
            : ColourTransform::fromRgb(state.profile, display);
    const std::lock_guard lock(state.lock);
    if (!state.done) {
        state.made = std::move(made);
        state.done = true;
    }
    return state.made;
}

namespace {
std::mutex displayMutex;
std::shared_ptr<const std::vector<std::uint8_t>> display =
        std::make_shared<const std::vector<std::uint8_t>>();
} // namespace

void setDisplayProfile(std::vector<std::uint8_t> profile)
{
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(profile));
    const std::lock_guard lock(displayMutex);
    display = std::move(shared);
}

std::shared_ptr<const std::vector<std::uint8_t>> displayProfile()
{
    const std::lock_guard lock(displayMutex);
    return display;
}

} // namespace picture::raster
