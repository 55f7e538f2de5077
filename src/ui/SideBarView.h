#pragma once

#include <QWidget>
#include <vector>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace orbalin {

class SideBar;

// The outlook-style side bar "MenuBar": one header button per group, the open group's items
// as 32×32 picture buttons between the headers. A disabled item is drawn greyed but still
// reports its click, so that the console can say why it is refused.
class SideBarView : public QWidget {
    Q_OBJECT
public:
    explicit SideBarView(SideBar& model, QWidget* parent = nullptr);

    // The button of item `item` in group `group` (null while that group is closed).
    QToolButton* itemButton(int group, int item) const;
    QToolButton* groupButton(int group) const;
    // The width the widest group title needs to show in full.
    int TitleWidth() const;
    // The items' picture size now: LargeIcon, or SmallIcon when the open group's items would
    // not fit at full size.
    int ItemIconSize() const;
    static constexpr int LargeIcon = 32;
    static constexpr int SmallIcon = 22;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void itemClicked(int group, int item);

private:
    void rebuild();
    void refreshItems();
    void open(int group);
    void fitItems();

    SideBar& m_model;
    QVBoxLayout* m_layout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_items = nullptr;
    std::vector<QToolButton*> m_headers;
    std::vector<QToolButton*> m_buttons; // of the open group
};

} // namespace orbalin
