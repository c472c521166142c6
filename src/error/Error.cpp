/*
 * Turns error numbers into German sentences and builds the exception that carries both, so a
 * thrower may give the number alone.
 */
#include "error/Error.h"

std::string describe(ErrorNumber number)
{
    switch (number) {
    case ErrorNumber::Overflow:
        return "Überlauf.";
    case ErrorNumber::OutOfMemory:
        return "Nicht genügend Speicher.";
    case ErrorNumber::DivisionByZero:
        return "Division durch Null.";
    case ErrorNumber::FileNotFound:
        return "Datei nicht gefunden.";
    case ErrorNumber::DeviceUnavailable:
        return "Gerät nicht verfügbar.";
    case ErrorNumber::PathFileAccessError:
        return "Fehler beim Zugriff auf Pfad oder Datei.";
    case ErrorNumber::PathNotFound:
        return "Pfad nicht gefunden.";
    case ErrorNumber::InvalidPropertyValue:
        return "Ungültiger Eigenschaftswert.";
    case ErrorNumber::InvalidPicture:
        return "Ungültiges Bild.";
    default:
        // Reached only by a value outside the enumerators, such as one cast from an int: 5 gives
        // "Fehler 5."
        return "Fehler " + std::to_string(int(number)) + ".";
    }
}

// The text is settled here, so what() never depends on a later lookup.
Error::Error(ErrorNumber number, const std::string &message)
    : std::runtime_error(message.empty() ? describe(number) : message), m_number(number)
{ }
