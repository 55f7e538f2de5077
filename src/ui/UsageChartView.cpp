/*
 * Draws a day's usage as two Qt Charts views stacked in a column: a filled step line of PCs in use
 * for each quarter hour, and a bar for each hour's revenue. One hour range is worked out first
 * from the day's first and last session hours, and both charts use it. It is widened to at least
 * four hours and, when longer than twelve, made even. Each chart is handed to its QChartView, and
 * the two views are children of this widget.
 */
#include "UsageChartView.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace orbalin {

namespace {
// The style both charts share: a bold 12-pixel title, no legend, 4-pixel margins and square
// corners.
QChart* newChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    QFont f = chart->titleFont();
    f.setBold(true);
    f.setPixelSize(12);
    chart->setTitleFont(f);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    return chart;
}

QChartView* newView(QChart* chart, const char* name, QWidget* parent) {
    auto* view = new QChartView(chart, parent);
    view->setObjectName(QLatin1String(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(300, 180);
    return view;
}
} // namespace

UsageChartView::UsageChartView(const UsageDay& day, const CurrencyFormat& fmt, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pnlCharts"));
    // The hours shown: those with sessions, at least four.
    int first = day.FirstHour < 0 ? 8 : day.FirstHour;
    int last = day.LastHour < 0 ? 12 : day.LastHour + 1;
    // Example: first and last hour 22 give 22 to 23; last becomes min(24, 26) = 24, still only 2
    // hours, so first drops to 20.
    if (last - first < 4)
        last = std::min(24, first + 4);
    if (last - first < 4)
        first = last - 4;
    // Over twelve hours a tick every second hour, so the range holds an even number of them.
    if (last - first > 12 && (last - first) % 2 != 0) {
        // Example: 8 to 21 is 13 hours, so first becomes 7 and the 14 hours show 8 ticks. When
        // first is 0, the range grows at the end instead.
        if (first > 0)
            --first;
        else
            ++last;
    }
    const int span = last - first;

    // PCs in use: a step line over the quarters, filled below.
    QChart* pcs = newChart(QStringLiteral("PCs in use per quarter hour"));
    // An area series does not own its line: the chart does.
    auto* upper = new QLineSeries(pcs);
    // Each quarter adds two points with the same count, at its start and its end, so the line
    // stays flat across it. Quarter 36 gives 9.0 and 9.25.
    for (int q = first * 4; q < last * 4; ++q) {
        const int n = day.PcsInUse[size_t(q)];
        upper->append(q / 4.0, n);
        upper->append((q + 1) / 4.0, n);
    }
    auto* area = new QAreaSeries(upper);
    area->setColor(QColor(0x45, 0x7b, 0x9d));
    area->setBorderColor(QColor(0x1d, 0x35, 0x57));
    pcs->addSeries(area);
    auto* hours = new QValueAxis;
    hours->setRange(first, last);
    // One tick per hour, or per second hour beyond twelve hours: a span of 14 gives 8 ticks.
    hours->setTickCount(span > 12 ? span / 2 + 1 : span + 1);
    hours->setLabelFormat(QStringLiteral("%02d:00"));
    hours->setTitleText(QStringLiteral("Time of day"));
    pcs->addAxis(hours, Qt::AlignBottom);
    area->attachAxis(hours);
    auto* count = new QValueAxis;
    // At least 1, so a day with no use still has a range. At most 11 ticks, so with ten PCs or
    // fewer each count gets one.
    const int top = std::max(1, day.maxPcsInUse());
    count->setRange(0, top);
    count->setTickCount(std::min(top, 10) + 1);
    count->setLabelFormat(QStringLiteral("%d"));
    count->setTitleText(QStringLiteral("PCs"));
    pcs->addAxis(count, Qt::AlignLeft);
    area->attachAxis(count);
    m_pcs = newView(pcs, "chtPcsInUse", this);

    // Revenue: one bar per hour, in currency units.
    QChart* money = newChart(QStringLiteral("Revenue per hour"));
    auto* set = new QBarSet(QStringLiteral("Revenue"));
    set->setColor(QColor(0xf4, 0xa2, 0x61));
    set->setBorderColor(QColor(0xc0, 0x70, 0x30));
    QStringList categories;
    for (int h = first; h < last; ++h) {
        categories << QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
        // Revenue is kept in minor units; dividing by CurrencyScale gives currency units. Each
        // category is the hour as two digits, such as "08".
        set->append(double(day.Revenue[size_t(h)]) / CurrencyScale);
    }
    auto* bars = new QBarSeries;
    bars->append(set);
    bars->setBarWidth(0.8);
    money->addSeries(bars);
    auto* hourAxis = new QBarCategoryAxis;
    hourAxis->append(categories);
    hourAxis->setTitleText(QStringLiteral("Hour"));
    money->addAxis(hourAxis, Qt::AlignBottom);
    bars->attachAxis(hourAxis);
    auto* amount = new QValueAxis;
    // At least one unit, so an hour range with no takings still draws; applyNiceNumbers then
    // rounds the range.
    amount->setRange(0, std::max(1.0, double(day.maxRevenue()) / CurrencyScale));
    amount->applyNiceNumbers();
    // Decimals follow the currency format: 2 gives "%.2f".
    amount->setLabelFormat(QStringLiteral("%.") + QString::number(fmt.decimals) +
                           QStringLiteral("f"));
    amount->setTitleText(fmt.symbol.isEmpty() ? QStringLiteral("Amount")
                                              : QStringLiteral("Amount (%1)").arg(fmt.symbol));
    money->addAxis(amount, Qt::AlignLeft);
    bars->attachAxis(amount);
    m_revenue = newView(money, "chtRevenue", this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Equal stretch factors, so the two charts split the height evenly.
    column->addWidget(m_pcs, 1);
    column->addWidget(m_revenue, 1);
}

} // namespace orbalin
