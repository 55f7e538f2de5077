#pragma once

#include <QPixmap>

namespace orbalin {

// The eight 48×48 pictures of the client icon states (ClientIcon in ClientEntry.h), drawn
// once on first use: a monitor whose screen colour and mark tell the state.
class ClientIcons {
public:
    static constexpr int Size = 48;
    // The picture of image index `index`; an empty pixmap outside 0 … 7.
    static const QPixmap& icon(int index);
};

} // namespace orbalin
