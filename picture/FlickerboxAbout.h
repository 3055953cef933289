// The picture control's about box: a modal dialog without owner, deleted
// when closed, so every call shows a fresh one. Lines whose value is empty
// (the web and mail addresses until the build sets them) are hidden.
#pragma once

#include <QDialog>

#include "platform/runtime/Export.h"

class GM_EXPORT FlickerboxAbout : public QDialog {
    Q_OBJECT
public:
    explicit FlickerboxAbout(QWidget* parent = nullptr);

    static QString ownerLine();
    static QString webAddress();
    static QString mailAddress();
    static QString notice();
};
