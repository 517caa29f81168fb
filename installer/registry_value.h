// One registry value of a CAD host, named by a full key path with its root
// ("HKEY_LOCAL_MACHINE\SOFTWARE\...") as the hosts' documentation gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace sparvik::brisgate {

class CRegistryValue {
public:
    virtual ~CRegistryValue() = default;

    // The root is HKLM when "HKEY_LOCAL_MACHINE" occurs in the path, else
    // HKCU; the key is the text after the first backslash.
    void SetKey(std::string_view path);
    // typeName: "CString" or "DWORD"; any other type makes every access fail.
    void SetValueName(std::string_view name, std::string_view typeName);

    // read: value is set only on success, and a missing key is never
    // created; write: the key is created when missing. defaultView false
    // means the 64-bit view.
    bool AccessString(std::string& value, bool read, bool defaultView);
    bool AccessDword(uint32_t& value, bool read, bool defaultView);
    // In the default view; true when the value existed and was deleted.
    bool DeleteValue();

private:
    std::string m_keyPath;
    std::string m_valueName;
    std::string m_typeName;
    registry::Root m_root = registry::Root::CurrentUser;
};

}  // namespace sparvik::brisgate
