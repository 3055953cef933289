/*
 * Answers each export or import call by throwing the same Failure, with a source text that names
 * the operation.
 */
#include "editor/shell/interim/InterimImportExport.h"

#include "platform/runtime/Failure.h"

const QString InterimImportExport::kNotAvailable = QStringLiteral("Datapage archives are not available yet.");

namespace {
[[noreturn]] void notAvailable(const char* source)
{
    // The number exceeds the qint32 range, so the cast makes it negative: -2147220991.
    throw Failure(qint32(0x80040201u), QString::fromLatin1(source), InterimImportExport::kNotAvailable);
}
}  // namespace

void InterimImportExport::exportDatapage(const QString&, const QString&) { notAvailable("Import/Export: Export"); }
void InterimImportExport::import(const QString&) { notAvailable("Import/Export: Import"); }
void InterimImportExport::importPkg(const QString&) { notAvailable("Import/Export: ImportPkg"); }
