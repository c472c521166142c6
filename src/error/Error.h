#pragma once

// The exception that carries an error number, and the German text of each number.

#include "error/ErrorNumber.h"

#include <stdexcept>
#include <string>

// A failed operation, thrown where a value cannot carry it (the toolkit's properties and
// methods, the display's arithmetic). Handlers let it pass; the event boundary shows its message.
class Error : public std::runtime_error
{
public:
    // `message` is a short German sentence for the user; empty takes the number's own text.
    explicit Error(ErrorNumber number, const std::string &message = {});

    ErrorNumber number() const { return m_number; }

private:
    ErrorNumber m_number;
};

// The German text of an error number, as shown when no sentence of its own was given.
std::string describe(ErrorNumber number);
