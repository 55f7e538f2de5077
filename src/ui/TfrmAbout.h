#pragma once

#include <QDialog>

namespace orbalin {

// "About Orbalin": the program's version and its legal notice.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    static inline const QString LegalNotice =
        QStringLiteral("Copyright \u00a9 2026 Orbalin. All rights reserved.");
    explicit TfrmAbout(QWidget* parent = nullptr);
    static QString VersionText();
};

} // namespace orbalin
