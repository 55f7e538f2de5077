#pragma once

#include <QIcon>

namespace orbalin {

// The side bar's image list: 32×32 pictures drawn here, indexed as SideBarImage.
QIcon SideBarIcon(int image);

} // namespace orbalin
