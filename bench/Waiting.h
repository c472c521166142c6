#pragma once

#include <string>

class frmZinoskop;
namespace driver {
class Person;
}

// Whether the window waits for its pictures: how long its event loop stalls while large
// pictures decode, when a long decode's preview and final rendering are painted, and how quickly
// paced browsing through a folder of large pictures paints each one.
namespace bench {

// Prints the section and its targets. The window shows `folder` with the fitted view picked.
// `self` is this program, run afresh for the browsing (see browseChild()).
void waiting(frmZinoskop &window, driver::Person &person, const std::string &folder,
             const std::string &self);

// A fresh process in the folder of browsing pictures: the window fitted, the first file clicked,
// then paced Down presses. Prints its median and longest step in seconds, and its peak over the
// idle window in MiB.
int browseChild();

// A fresh process in the folder of browsing pictures: the window fitted, the first file clicked,
// then Down held as X repeats it. Prints how many presses had their picture painted before the
// next, and the seconds from the last press to its picture's final paint.
int holdChild();

} // namespace bench
