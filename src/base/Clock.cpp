#include "Clock.h"

namespace orbalin {

DateTimeMs SystemClock::now() const { return FromQDateTime(QDateTime::currentDateTime()); }

} // namespace orbalin
