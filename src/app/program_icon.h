// The program's identity on the desktop: the icon its windows show and the name of its desktop
// entry.
#pragma once

#include <QIcon>
#include <QString>

namespace quorvane {

// The icon drawn for Quorvane, in every size the build rendered from it (16 to 256 pixels),
// built into the executable, so a window shows it wherever the program runs from: the same
// pictures an installation puts in the icon theme. Never throws; main thread.
QIcon ProgramIcon();

// The name of the installed desktop entry without ".desktop" ("org.quorvane.Quorvane"), which is
// also the icon's name in the theme and the AppStream id. Never throws; any thread.
QString ApplicationId();

}  // namespace quorvane
