/*
 * Carries the tree interface's QObject lifetime; node storage is left to the implementation.
 */
#include "shared/design/ITreeCtrl.h"

ITreeCtrl::ITreeCtrl(QObject* parent) : QObject(parent) {}

// QPointer holders read null only once QObject's destructor runs, after the implementation's part
// is gone.
ITreeCtrl::~ITreeCtrl() = default;
