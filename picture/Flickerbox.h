// The picture control of the editor's wizard pane. A plain widget until the
// picture rendering is built.
#pragma once

#include <QWidget>

#include "platform/runtime/Export.h"

class GM_EXPORT Flickerbox : public QWidget {
    Q_OBJECT
public:
    explicit Flickerbox(QWidget* parent = nullptr);
    ~Flickerbox() override;
};
