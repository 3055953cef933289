// The About box: the product name, its version (major.minor.patch of this
// build) and a short notice. A click anywhere closes it. Modal, owned by the
// calling window.
#pragma once

#include <QDialog>

class QLabel;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner = nullptr);

    static QString caption();        // "About Quillmoor Glenmarrow"
    static QString versionText();    // "1.0.0"
    static const QString kNotice;

protected:
    void mousePressEvent(QMouseEvent* e) override;
};
