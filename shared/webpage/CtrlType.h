// The kinds of form controls a page form holds.
#pragma once

#include <QtGlobal>

enum class CtrlType : qint32 {
    Password = 0,
    File = 1,
    Hidden = 2,
    TextBox = 3,
    TextArea = 4,
    RadioButton = 5,
    CheckBox = 6,
    ListBox = 7,
    DropdownList = 8,
    StdButton = 9,
    SubmitButton = 10,
    ResetButton = 11,
    ImageButton = 12,
};
