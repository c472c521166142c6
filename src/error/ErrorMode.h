#pragma once

// How a procedure goes on after a failing step, keeping the failure's error number.

#include "error/Error.h"

#include <new>

// Runs a procedure's steps so that it goes on after failures: a failing step is abandoned and
// its error number recorded, and the next step runs. Number() is 0 until a step fails; each
// failure replaces it.
class ErrorMode
{
public:
    template<typename Step>
    void step(Step &&body) noexcept
    {
        try {
            body();
        } catch (const Error &error) {
            m_number = int(error.number());
        } catch (const std::bad_alloc &) {
            m_number = int(ErrorNumber::OutOfMemory);
        }
    }

    int Number() const { return m_number; }

private:
    int m_number = 0;
};
