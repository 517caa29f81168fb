// Allocation of the configuration's system process table, kept apart from
// the configuration code so that the table's definition is needed here only.
#include "config/process_library.h"

namespace sparvik {

ProcessLibraryTable* NewProcessLibraryTable() { return new ProcessLibraryTable{}; }
void DeleteProcessLibraryTable(ProcessLibraryTable* table) { delete table; }

}  // namespace sparvik
