#pragma once

#include <QIcon>
#include <QImage>

namespace orbalin {

// The console's own icon, drawn at any size: a PC screen on the banner's blue with a ring
// around it. The build renders it to the package's 48 and 256 pixel icons; the window uses it
// too.
QImage PaintAppIcon(int size);
QIcon AppIcon();

} // namespace orbalin
