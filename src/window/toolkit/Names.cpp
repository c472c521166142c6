/*
 * Matches names against wildcard lists and sorts them for display. Matching tries one pattern
 * after another with fnmatch; sorting builds a collation key per name up front, so that
 * comparisons need not collate the texts again.
 */
#include "window/toolkit/Names.h"

#include <QCollator>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <fnmatch.h>
#include <string_view>

namespace toolkit {

bool matchesPattern(const std::string &name, const std::string &patterns)
{
    std::string_view rest = patterns;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string pattern(rest.substr(0, end));
        // Drops the `;` too, but never more than is left: `*.jpg;*.png` becomes `*.png`, then
        // empty, which ends the loop.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

void sortForPeople(std::vector<std::string> &names)
{
    // The C locale collates by code point and ignores numeric mode; the window speaks German,
    // so German rules stand in for it.
    const QLocale system;
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::German, QLocale::Germany)
                                                       : system);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Keyed
    {
        QCollatorSortKey key;
        std::string name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (std::string &name : names) {
        // Braces evaluate left to right, so the key is made before the name is moved away.
        keyed.push_back({collator.sortKey(QFile::decodeName(QByteArray::fromStdString(name))),
                         std::move(name)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const int order = a.key.compare(b.key);
        // Names the collator finds equal, such as `a.jpg` and `A.jpg`, go by their bytes: `A.jpg`
        // comes first.
        return order != 0 ? order < 0 : a.name < b.name;
    });
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].name);
}

} // namespace toolkit
