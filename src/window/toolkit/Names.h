#pragma once

#include <string>
#include <vector>

namespace toolkit {

// Whether `name` matches any of the `;`-separated wildcard patterns (`*`, `?`), regardless of
// case: `FOTO.JPG` matches `*.jpg`. The empty pattern matches nothing.
bool matchesPattern(const std::string &name, const std::string &patterns);

// Sorts names as a person expects: by the locale's collation, digits by their value
// (`img2` before `img10`), case only as a tie-breaker.
void sortForPeople(std::vector<std::string> &names);

} // namespace toolkit
