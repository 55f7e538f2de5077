/*
 * Shows a Markdown guide in a text browser next to a contents tree built from its headings.
 * buildContents() stores each heading's document block number on its tree item and lists the items
 * in document order in m_topics, which ShowTopic() indexes. Clicks in the tree and in-guide links
 * both end in ShowTopic(), which scrolls the heading to the top. Other web or mail links are
 * handed to the desktop.
 */
#include "HelpWindow.h"

#include "InstallationFolder.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTreeWidget>
#include <QUrl>

namespace orbalin {

namespace {
constexpr int kBlockRole = Qt::UserRole; // the heading's block number in the document

// "First start and the Administrator password" -> "first-start-and-the-administrator-password",
// the usual Markdown anchor of a heading, so that links like [x](#backups) find their place.
QString anchorOf(const QString& heading) {
    QString out;
    // Spaces become hyphens and other punctuation is dropped: "Backups & restore" gives
    // "backups--restore".
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            out += c;
        else if (c.isSpace())
            out += QLatin1Char('-');
    }
    return out;
}
} // namespace

HelpWindow::HelpWindow(const QString& markdown, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmHelp"));
    // The window deletes itself when closed, including a close through Escape.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    // Escape closes it, as it closes a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* split = new QSplitter(Qt::Horizontal, this);
    tvContents = new QTreeWidget(split);
    tvContents->setObjectName(QStringLiteral("tvContents"));
    tvContents->setHeaderLabel(QStringLiteral("Contents"));
    tvContents->header()->setSectionResizeMode(QHeaderView::Stretch);
    tvContents->setRootIsDecorated(true);
    txtHelp = new QTextBrowser(split);
    txtHelp->setObjectName(QStringLiteral("txtHelp"));
    // Links inside the guide move within it; others open in the browser of the desktop.
    txtHelp->setOpenLinks(false);
    txtHelp->setMarkdown(markdown);
    split->addWidget(tvContents);
    split->addWidget(txtHelp);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setSizes({300, 600});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    buildContents();
    connect(tvContents, &QTreeWidget::itemClicked, this, &HelpWindow::topicClicked);
    connect(tvContents, &QTreeWidget::itemActivated, this, &HelpWindow::topicClicked);
    connect(txtHelp, &QTextBrowser::anchorClicked, this, &HelpWindow::linkClicked);
    resize(960, 660);
}

QString HelpWindow::FindSharedFile(const QString& programFolder, const QString& name) {
    const QString file = SharedFilesFolder(programFolder) + QLatin1Char('/') + name;
    // Returns an empty string when the path is not an existing regular file.
    return QFileInfo(file).isFile() ? file : QString();
}

void HelpWindow::buildContents() {
    // Headings below the title, nested by level; the title itself heads the tree.
    QList<QTreeWidgetItem*> parents; // the last item of each level seen
    // parents[i] holds the last heading seen at level i+1, with null for skipped levels. After h1
    // then h3 it is [h1, null, h3]; a following h2 trims it to [h1] and becomes h1's child.
    for (QTextBlock b = txtHelp->document()->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        if (level <= 0)
            continue;
        const QString text = b.text().trimmed();
        auto* item = new QTreeWidgetItem(QStringList(text));
        item->setData(0, kBlockRole, b.blockNumber());
        while (parents.size() >= level)
            parents.removeLast();
        QTreeWidgetItem* parent = nullptr;
        // The nearest non-null entry above the new heading's level becomes the parent, so a
        // heading that skips levels still nests under the last heading above it.
        for (int i = parents.size() - 1; i >= 0 && !parent; --i)
            parent = parents[i];
        if (parent)
            parent->addChild(item);
        else
            tvContents->addTopLevelItem(item);
        while (parents.size() < level - 1)
            parents.append(nullptr);
        parents.append(item);
        m_topics.append(item);
    }
    tvContents->expandAll();
}

QStringList HelpWindow::ContentsTitles() const {
    QStringList out;
    for (QTreeWidgetItem* item : m_topics) {
        int depth = 0;
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
            ++depth;
        // Two spaces per nesting depth, in document order.
        out << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
    }
    return out;
}

void HelpWindow::ShowTopic(int index) {
    // Out-of-range indexes, including the -1 that indexOf gives for an unknown item, do nothing.
    if (index < 0 || index >= m_topics.size())
        return;
    QTreeWidgetItem* item = m_topics[index];
    tvContents->setCurrentItem(item);
    const QTextBlock block =
        txtHelp->document()->findBlockByNumber(item->data(0, kBlockRole).toInt());
    if (!block.isValid())
        return;
    // Moving the cursor alone would only bring the heading into view; setting the scroll bar to
    // the block's top puts it at the top, as far as the scroll range allows.
    txtHelp->setTextCursor(QTextCursor(block));
    const QRectF r = txtHelp->document()->documentLayout()->blockBoundingRect(block);
    txtHelp->verticalScrollBar()->setValue(int(r.top()));
}

QString HelpWindow::TopHeading() const {
    const int top = txtHelp->verticalScrollBar()->value();
    for (QTextBlock b = txtHelp->document()->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().headingLevel() <= 0)
            continue;
        // The first heading that starts at or below the current scroll position; an empty string
        // when no heading does.
        if (txtHelp->document()->documentLayout()->blockBoundingRect(b).top() >= top)
            return b.text().trimmed();
    }
    return QString();
}

void HelpWindow::topicClicked(QTreeWidgetItem* item) { ShowTopic(m_topics.indexOf(item)); }

void HelpWindow::linkClicked(const QUrl& url) {
    // Only links to a fragment within the guide are looked up; a fragment matching no heading does
    // nothing.
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        const QString wanted = url.fragment().toLower();
        for (int i = 0; i < m_topics.size(); ++i)
            if (anchorOf(m_topics[i]->text(0)) == wanted) {
                ShowTopic(i);
                return;
            }
        return;
    }
    // Links with any other scheme are ignored, since the browser does not follow links itself.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto"))
        QDesktopServices::openUrl(url);
}

} // namespace orbalin
