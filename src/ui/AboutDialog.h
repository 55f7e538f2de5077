#pragma once

#include <QDialog>

namespace orbalin {

// "About Orbalin": the program's version, its legal notice and, when known, where the user
// guide is (its file, which any browser or editor opens).
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString LegalNotice =
        QStringLiteral("Copyright \u00a9 2026 Orbalin. All rights reserved.");
    explicit AboutDialog(QWidget* parent = nullptr, const QString& guideFile = QString());
    static QString VersionText();
};

} // namespace orbalin
