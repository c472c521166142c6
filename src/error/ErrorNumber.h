#pragma once

// The numbers of failed operations, one set for the whole program: the toolkit raises them and
// shows their text, the picture loader gives them back. Every failure has a number above 0.
enum class ErrorNumber : int {
    Overflow = 6,
    OutOfMemory = 7, // also: the picture is larger than a load may allocate
    DivisionByZero = 11,
    FileNotFound = 53,
    DeviceUnavailable = 68,
    PathFileAccessError = 75, // unreadable, or not a regular file
    PathNotFound = 76,
    InvalidPropertyValue = 380,
    InvalidPicture = 481, // no format we read, or broken
};
