/*
 * Hands the pane's parent to QObject; with a null parent, no QObject deletes the pane.
 */
#include "shared/design/IRichPane.h"

IRichPane::IRichPane(QObject* parent) : QObject(parent) {}

IRichPane::~IRichPane() = default;
