/*
 * Defines both interfaces' destructors out of line, inside the exporting library.
 */
#include "impexp/IUiDataPageFactory.h"

IUiDataPage::~IUiDataPage() = default;
IUiDataPageFactory::~IUiDataPageFactory() = default;
