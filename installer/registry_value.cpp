/*
 * Holds the address of one value and passes each access on to the registry layer. SetKey and
 * SetValueName have to come first; they only store text, so one object can be pointed at value
 * after value. The string and number accesses compare the type name before they call the layer, so
 * a wrong type fails without touching the registry.
 */
#include "installer/registry_value.h"

namespace sparvik::brisgate {

namespace {
registry::View ViewOf(bool defaultView) { return defaultView ? registry::View::Default : registry::View::Bit64; }
}  // namespace

void CRegistryValue::SetKey(std::string_view path) {
    m_root = path.find("HKEY_LOCAL_MACHINE") != std::string_view::npos ? registry::Root::LocalMachine
                                                                        : registry::Root::CurrentUser;
    // The root's name ends at the first backslash: "HKEY_CURRENT_USER\SOFTWARE\Tolvane" leaves the
    // key "SOFTWARE\Tolvane".
    const size_t bs = path.find('\\');
    // A path without any backslash names no key; the layer refuses "".
    m_keyPath = bs == std::string_view::npos ? std::string() : std::string(path.substr(bs + 1));
}

void CRegistryValue::SetValueName(std::string_view name, std::string_view typeName) {
    m_valueName = name;
    m_typeName = typeName;
}

bool CRegistryValue::AccessString(std::string& value, bool read, bool defaultView) {
    if (m_typeName != "CString") return false;
    if (read) return registry::ReadString(m_root, m_keyPath, m_valueName, value, ViewOf(defaultView));
    return registry::WriteString(m_root, m_keyPath, m_valueName, value, ViewOf(defaultView));
}

bool CRegistryValue::AccessDword(uint32_t& value, bool read, bool defaultView) {
    if (m_typeName != "DWORD") return false;
    if (read) return registry::ReadDword(m_root, m_keyPath, m_valueName, value, ViewOf(defaultView));
    return registry::WriteDword(m_root, m_keyPath, m_valueName, value, ViewOf(defaultView));
}

// The type name is not consulted here.
bool CRegistryValue::DeleteValue() { return registry::DeleteValue(m_root, m_keyPath, m_valueName); }

}  // namespace sparvik::brisgate
