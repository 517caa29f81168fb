// The 3B code writer, reached from a translation unit of its own: its
// dialect names clash with those of the device record's header, so the two
// headers cannot yet be included together.
#include <string>
#include <vector>

#include "core/program_text.h"

namespace sparvik::tasktest {

void WriteTask3B(std::vector<PathElement>& elements, std::vector<std::string>& lines, std::string& text) {
    CodeWriterDevice writer;
    writer.m_nCodeType = kDialect3B;
    WriteProgramCode(elements, lines, text, kDialect3B, writer);
}

}  // namespace sparvik::tasktest
