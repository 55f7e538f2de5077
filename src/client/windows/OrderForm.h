#pragma once

#include "ClientCore.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace orbalin::client {

// The order form: the extras the console offered for this session, each with a quantity;
// "Send Order" sends one order per line with a quantity above 0.
class OrderForm : public QWidget {
    Q_OBJECT
public:
    explicit OrderForm(QWidget* parent = nullptr);
    void setOffers(const std::vector<ExtraOffer>& offers);
    // Sets the quantity of row `row` (tests and gallery).
    void setQuantity(int row, int quantity);
    std::vector<OrderLine> lines() const;
    // Puts the keyboard in the first quantity box (the customer types a number at once).
    void focusFirstQuantity();
    QTableWidget* table() const { return m_table; }
    QPushButton* btnSend() const { return m_send; }

Q_SIGNALS:
    void sendOrder(const std::vector<orbalin::client::OrderLine>& lines);
    void cancelled();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void updateTotal();
    QTableWidget* m_table;
    QLabel* m_total;
    QPushButton* m_send;
    std::vector<ExtraOffer> m_offers;
};

} // namespace orbalin::client
