#pragma once

#include <QWidget>

class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace orbalin {

// The help window: a Markdown guide in a text browser with its table of contents (the
// guide's headings) on the left. Not modal; frees itself when closed.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Orbalin Help");
    static inline const QString GuideFileName = QStringLiteral("userguide.md");
    static inline const QString ReadmeFileName = QStringLiteral("README.md");

    // `markdown`: the guide's text; `title` the window's caption.
    explicit HelpWindow(const QString& markdown, const QString& title = kCaption,
                      QWidget* parent = nullptr);

    // The file `name` among the program's shared files (<program folder>/../share/orbalin,
    // where both the build and the package put them); empty when it is not there.
    static QString FindSharedFile(const QString& programFolder, const QString& name);

    QTextBrowser* browser() const { return txtHelp; }
    QTreeWidget* contents() const { return tvContents; }
    // The headings in the table of contents, in order, indented by two blanks per level.
    QStringList ContentsTitles() const;
    // Scrolls the guide to the heading of the `index`-th entry of the table of contents.
    void ShowTopic(int index);
    // The guide's heading shown at the top of the browser (the first visible heading).
    QString TopHeading() const;

private:
    void buildContents();
    void topicClicked(QTreeWidgetItem* item);
    void linkClicked(const QUrl& url);

    QTextBrowser* txtHelp = nullptr;
    QTreeWidget* tvContents = nullptr;
    QList<QTreeWidgetItem*> m_topics; // in document order
};

} // namespace orbalin
