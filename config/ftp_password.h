// The FTP password of a device at rest. It is kept as a salted, slow hash
// (Argon2id in the standard "$argon2id$..." text form): the FTP service can
// check a login against it, and neither the configuration file nor memory
// ever holds the password itself.
#pragma once

#include <string>
#include <string_view>

namespace sparvik {

// The protected form of a clear password; an empty password stays empty.
// Throws std::runtime_error when the memory the hash needs is not there.
std::string ProtectFtpPassword(std::string_view clear);

// True for a value produced by ProtectFtpPassword, with this program's own
// cost parameters: a stored hash naming others would make each check cost
// whatever it names (hours), so it is never checked.
bool IsProtectedFtpPassword(std::string_view stored);

// True for a stored text that is the clear password of an earlier file: not
// empty, not a password hash of any parameters, not another installation's
// data-protection blob.
bool IsClearFtpPasswordText(std::string_view stored);

// Compares a clear password held from an earlier file with a typed one in
// time that does not depend on where they differ.
bool SameFtpPasswordText(std::string_view held, std::string_view typed);

// True when the typed password is the one the stored value protects. An
// empty stored value matches nothing: an account without a password cannot
// log in.
bool CheckFtpPassword(std::string_view stored, std::string_view typed);

// The stored text of a configuration file becomes the value to hold: a
// protected value is kept; a value protected by another installation's
// data-protection key (hexadecimal text of such a blob) cannot be opened
// here and is dropped, so the password must be entered again, as is a hash
// with other cost parameters; anything else is the clear password of an
// earlier file and is protected now (or dropped when it cannot be).
std::string AdoptStoredFtpPassword(std::string_view stored);

}  // namespace sparvik
