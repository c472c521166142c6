#pragma once

// The result type: a value, or the error number of its failure.

#include "error/ErrorNumber.h"

#include <utility>
#include <variant>

// What an operation that can fail gives back: its value, or the number of its failure.
template<typename T>
class Result
{
public:
    // Implicit, so that a function returns its value or its failure as it is.
    Result(T value) : m_state(std::move(value)) { }
    Result(ErrorNumber error) : m_state(error) { }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    // Only when ok().
    T &value() & { return std::get<T>(m_state); }
    const T &value() const & { return std::get<T>(m_state); }
    T &&value() && { return std::get<T>(std::move(m_state)); }
    // Only when not ok().
    ErrorNumber error() const { return std::get<ErrorNumber>(m_state); }

private:
    std::variant<T, ErrorNumber> m_state;
};
