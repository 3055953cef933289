// Defines Class::setName(Type) for a design object that stores the value in
// `member` and marks itself dirty; failures go through the usual handler
// with "Class.Label(vData)" as the place. Needs errors/ExceptionHandler.h.
#pragma once

#define GM_DIRTY_SETTER(Class, Name, Label, Type, member)     \
    void Class::set##Name(Type vData)                         \
    {                                                         \
        GM_TRY                                                \
        {                                                     \
            member = vData;                                   \
            isDirty_ = true;                                  \
        }                                                     \
        GM_CATCH(#Class "." Label "(vData)", vData)           \
    }
