/*
 * Gives each toolkit failure a German sentence, either the caller's own or one looked up by its
 * number, and carries it in the exception together with the number.
 */
#include "window/toolkit/Error.h"

namespace toolkit {

std::string describe(int number)
{
    switch (number) {
    case Overflow:
        return "Überlauf.";
    case OutOfMemory:
        return "Nicht genügend Speicher.";
    case DivisionByZero:
        return "Division durch Null.";
    case FileNotFound:
        return "Datei nicht gefunden.";
    case DeviceUnavailable:
        return "Gerät nicht verfügbar.";
    case PathFileAccessError:
        return "Fehler beim Zugriff auf Pfad oder Datei.";
    case PathNotFound:
        return "Pfad nicht gefunden.";
    case InvalidPropertyValue:
        return "Ungültiger Eigenschaftswert.";
    case InvalidPicture:
        return "Ungültiges Bild.";
    default:
        // A number without a case still yields text: 5 gives "Fehler 5."
        return "Fehler " + std::to_string(number) + ".";
    }
}

// An empty message is replaced before the base class is built, so what() has text to show.
Error::Error(int number, const std::string &message)
    : std::runtime_error(message.empty() ? describe(number) : message), m_number(number)
{ }

} // namespace toolkit
