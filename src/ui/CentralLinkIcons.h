#pragma once

#include <QPixmap>

namespace orbalin {

// The small pictures of the central server link's status panel: two linked servers, green
// when the central server accepted this one, grey and cut apart while it is unavailable.
QPixmap CentralLinkIcon(bool connected);

} // namespace orbalin
