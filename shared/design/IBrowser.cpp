/*
 * Supplies the construction and destruction shared by browser implementations; a non-null parent
 * deletes the control with itself.
 */
#include "shared/design/IBrowser.h"

IBrowser::IBrowser(QObject* parent) : QObject(parent) {}

IBrowser::~IBrowser() = default;
