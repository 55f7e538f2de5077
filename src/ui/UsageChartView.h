#pragma once

#include "UsageDay.h"

#include <QWidget>

class QChart;
class QChartView;

namespace orbalin {

// Two charts of a report's day, one above the other: PCs in use per quarter hour
// (chtPcsInUse) and the money taken per hour (chtRevenue), over the hours that had sessions.
class UsageChartView : public QWidget {
    Q_OBJECT
public:
    explicit UsageChartView(const UsageDay& day, const CurrencyFormat& fmt,
                            QWidget* parent = nullptr);

    QChartView* pcsInUse() const { return m_pcs; }
    QChartView* revenue() const { return m_revenue; }

private:
    QChartView* m_pcs = nullptr;
    QChartView* m_revenue = nullptr;
};

} // namespace orbalin
