#pragma once

// Names as a person sees them: matched by a file list's patterns, sorted in a person's order.

#include "files/NameList.h"

#include <string>
#include <string_view>
#include <vector>

namespace files {

// The `;`-separated wildcard patterns (`*`, `?`, `[...]`) a file list filters by, read once.
// Matching ignores case: `FOTO.JPG` matches `*.jpg`. The empty pattern matches nothing.
class Pattern
{
public:
    explicit Pattern(const std::string &patterns);
    bool matches(std::string_view name) const;

private:
    std::vector<std::string> m_endings; // "*.jpg" as ".jpg": the common case, without fnmatch
    std::vector<std::string> m_wildcards;
};

bool matchesPattern(const std::string &name, const std::string &patterns);

// The key that orders names as a person expects: letters by their base letter, whatever their
// case or accent (DIN 5007 ordering: "Äpfel" beside "apfel", "ß" as "ss"); digits by their value
// ("img2" before "img10"); spaces and punctuation before digits, digits before letters, other
// scripts after them. Equal keys leave the order to the names' bytes.
std::string personKey(std::string_view name);
// The same, appended to `key`.
void appendPersonKey(std::string_view name, std::string &key);

// Sorts names by personKey, computed once per name, then by their bytes.
void sortForPeople(std::vector<std::string> &names);
NameList sortedForPeople(const NameList &names);

} // namespace files
