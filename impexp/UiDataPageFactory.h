// The maker of design-time datapage objects that the import/export facade
// uses unless a caller installs another: it hands out the design-time model's
// own UI_DataPage behind the facade's narrow IUiDataPage surface.
#pragma once

#include "impexp/IUiDataPageFactory.h"

class GM_EXPORT UiDataPageFactory : public IUiDataPageFactory {
public:
    std::unique_ptr<IUiDataPage> create() override;
};
