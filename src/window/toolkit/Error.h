#pragma once

#include <stdexcept>
#include <string>

namespace toolkit {

// Error numbers of the toolkit's failing operations; all above 0.
enum ErrorNumber : int {
    Overflow = 6,
    OutOfMemory = 7,
    DivisionByZero = 11,
    FileNotFound = 53,
    DeviceUnavailable = 68,
    PathFileAccessError = 75,
    PathNotFound = 76,
    InvalidPropertyValue = 380,
    InvalidPicture = 481,
};

// A failed toolkit operation. Handlers let it pass; the event boundary shows its message.
class Error : public std::runtime_error
{
public:
    // `message` is a short German sentence for the user; empty takes the number's own text.
    explicit Error(int number, const std::string &message = {});

    int number() const { return m_number; }

private:
    int m_number;
};

// The German text of an error number, as shown when no sentence of its own was given.
std::string describe(int number);

} // namespace toolkit
