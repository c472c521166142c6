#include "files/Names.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fnmatch.h>
#include <numeric>

namespace files {

namespace {

bool isWildcard(char c)
{
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool endsWithIgnoringCase(std::string_view name, std::string_view ending)
{
    if (name.size() < ending.size())
        return false;
    name.remove_prefix(name.size() - ending.size());
    return std::equal(name.begin(), name.end(), ending.begin(),
                      [](char a, char b) { return asciiLower(a) == b; });
}

// Key bytes: 0x01 to 0x3f spaces and punctuation, 0x40 a number, 0x41 to 0x5a the letters,
// 0x60 and three bytes any other character. A number is its count of digits, then its digits
// without leading zeros, so that a longer number sorts after a shorter one.
constexpr char numberMark = 0x40;
constexpr char letterBase = 0x41;
constexpr char otherMark = 0x60;

// Punctuation in the order common collations give it (ICU's root order for ASCII).
constexpr std::string_view punctuation = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

constexpr std::array<char, 128> asciiWeights = [] {
    std::array<char, 128> weights{};
    for (std::size_t c = 0; c < 32; ++c)
        weights[c] = 0x01; // control characters: as the lowest of all
    for (std::size_t i = 0; i < punctuation.size(); ++i)
        weights[static_cast<unsigned char>(punctuation[i])] = char(0x02 + i);
    weights[0x7f] = 0x01;
    for (char c = 'a'; c <= 'z'; ++c) {
        weights[static_cast<unsigned char>(c)] = char(letterBase + (c - 'a'));
        weights[static_cast<unsigned char>(c - 'a' + 'A')] = char(letterBase + (c - 'a'));
    }
    return weights;
}();

// One UTF-8 character from the front of `rest`; a byte that starts none stands for itself, as
// a character above every script (0x110000 plus the byte).
char32_t takeCharacter(std::string_view &rest)
{
    const auto first = static_cast<unsigned char>(rest.front());
    const int length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc2 ? 2 : 1;
    char32_t c = length == 1 ? first : first & (0x3f >> (length - 1));
    bool valid = length > 1 && rest.size() >= std::size_t(length) && first < 0xf5;
    for (int i = 1; valid && i < length; ++i) {
        const auto next = static_cast<unsigned char>(rest[std::size_t(i)]);
        valid = (next & 0xc0) == 0x80;
        c = (c << 6) | (next & 0x3f);
    }
    if (!valid) {
        rest.remove_prefix(1);
        return 0x110000 + first;
    }
    rest.remove_prefix(std::size_t(length));
    return c;
}

void appendOther(std::string &key, char32_t c)
{
    key += otherMark;
    key += char((c >> 16) & 0xff);
    key += char((c >> 8) & 0xff);
    key += char(c & 0xff);
}

// A character outside ASCII: its base letter where Unicode decomposes it into one ("é", "Ä"),
// the letters that German spells it with ("ß", "æ"), else itself, case folded.
void appendNonAscii(std::string &key, char32_t c)
{
    if (c == U'ß' || c == U'ẞ') {
        key += char(letterBase + ('s' - 'a'));
        key += char(letterBase + ('s' - 'a'));
        return;
    }
    if (c == U'æ' || c == U'Æ') {
        key += char(letterBase);
        key += char(letterBase + ('e' - 'a'));
        return;
    }
    if (c < 0x110000 && QChar::decompositionTag(c) != QChar::NoDecomposition) {
        const QString parts = QChar::decomposition(c);
        if (!parts.isEmpty() && parts.front().unicode() < 128
            && QChar::isLetter(parts.front().unicode())) {
            key += asciiWeights[parts.front().unicode()];
            return;
        }
    }
    appendOther(key, c < 0x110000 ? QChar::toCaseFolded(c) : c);
}

} // namespace

Pattern::Pattern(const std::string &patterns)
{
    std::string_view rest = patterns;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view pattern = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (pattern.empty())
            continue;
        const std::string_view ending = pattern.substr(1);
        const bool plainEnding = pattern.front() == '*'
                && std::none_of(ending.begin(), ending.end(), isWildcard)
                && std::all_of(ending.begin(), ending.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 128; });
        if (plainEnding) {
            std::string lower(ending);
            std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
            m_endings.push_back(std::move(lower));
        } else {
            m_wildcards.emplace_back(pattern);
        }
    }
}

bool Pattern::matches(std::string_view name) const
{
    // A hidden name never reaches here, so "*" needs no care for a leading dot.
    for (const std::string &ending : m_endings)
        if (endsWithIgnoringCase(name, ending))
            return true;
    if (m_wildcards.empty())
        return false;
    const std::string terminated(name);
    for (const std::string &pattern : m_wildcards)
        if (fnmatch(pattern.c_str(), terminated.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

bool matchesPattern(const std::string &name, const std::string &patterns)
{
    return Pattern(patterns).matches(name);
}

std::string personKey(std::string_view name)
{
    std::string key;
    appendPersonKey(name, key);
    return key;
}

void appendPersonKey(std::string_view name, std::string &key)
{
    while (!name.empty()) {
        const char first = name.front();
        if (first >= '0' && first <= '9') {
            std::size_t digits = 0;
            while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
                ++digits;
            std::string_view number = name.substr(0, digits);
            name.remove_prefix(digits);
            while (number.size() > 1 && number.front() == '0')
                number.remove_prefix(1);
            key += numberMark;
            key += char(std::min<std::size_t>(number.size(), 0xff));
            key.append(number);
        } else if (static_cast<unsigned char>(first) < 128) {
            key += asciiWeights[static_cast<unsigned char>(first)];
            name.remove_prefix(1);
        } else {
            appendNonAscii(key, takeCharacter(name));
        }
    }
}

void sortForPeople(std::vector<std::string> &names)
{
    NameList list;
    for (const std::string &name : names)
        list.push(name);
    const NameList sorted = sortedForPeople(list);
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::string(sorted[i]);
}

NameList sortedForPeople(const NameList &names)
{
    NameList keys;
    keys.reserve(names.size(), names.bytes().size() + names.size() * 2);
    std::string key; // one buffer for all, not a string per name
    // Each key's first 24 bytes as three numbers beside its index: most comparisons end there,
    // in memory the sort walks in order, instead of in keys scattered over megabytes (a million
    // names sorted 4 times faster so).
    struct Entry
    {
        std::array<std::uint64_t, 3> head;
        std::uint32_t index;
    };
    std::vector<Entry, PageAllocator<Entry>> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        key.clear();
        appendPersonKey(names[i], key);
        keys.push(key);
        Entry entry{{}, std::uint32_t(i)};
        for (std::size_t b = 0; b < 24; ++b) {
            const auto byte = b < key.size() ? static_cast<unsigned char>(key[b]) : 0U;
            entry.head[b / 8] = (entry.head[b / 8] << 8) | byte;
        }
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        for (std::size_t part = 0; part < 3; ++part) // by hand: std::array's goes to memcmp
            if (a.head[part] != b.head[part])
                return a.head[part] < b.head[part];
        const int byKey = keys[a.index].compare(keys[b.index]);
        return byKey != 0 ? byKey < 0 : names[a.index] < names[b.index];
    });
    RowNumbers order;
    order.reserve(entries.size());
    for (const Entry &entry : entries)
        order.push_back(entry.index);
    return names.reordered(order);
}

} // namespace files
