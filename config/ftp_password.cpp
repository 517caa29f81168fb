/*
 * Turns a clear FTP password into a salted Argon2id text and checks typed passwords against it. A
 * stored text is sorted into one of three kinds: a hash with the interactive cost limits, clear
 * text, or something unusable here. AdoptStoredFtpPassword applies that sorting when a value is
 * loaded: it keeps the first, hashes the second and empties the third. CheckFtpPassword accepts
 * only the first kind, so the same limits must be used for hashing and recognition.
 */
#include "config/ftp_password.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sparvik {
namespace {

void EnsureSodium() {
    // The function-local static runs sodium_init once, even with several threads; a failed result
    // is kept, so each later call throws too.
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium cannot be initialised");
}

// A data-protection blob starts with its version (1) and the provider
// identifier; its hexadecimal text therefore starts with these digits.
constexpr std::string_view kForeignBlobPrefix = "01000000D08C9DDF0115D1118C7A00C04FC297EB";

bool IsForeignProtected(std::string_view s) {
    if (s.size() < kForeignBlobPrefix.size() || s.size() % 2 != 0) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    // Only the stored digit is raised to upper case, so the prefix constant must itself stay in
    // upper case.
    return std::equal(kForeignBlobPrefix.begin(), kForeignBlobPrefix.end(), s.begin(), [](char a, char b) {
        return a == std::toupper(static_cast<unsigned char>(b));
    });
}

}  // namespace

std::string ProtectFtpPassword(std::string_view clear) {
    if (clear.empty()) return {};
    EnsureSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, clear.data(), clear.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while protecting a password");
    return out;
}

bool IsProtectedFtpPassword(std::string_view stored) {
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    EnsureSodium();
    // libsodium reads up to a terminating zero, which a string_view does not promise, hence the
    // copy.
    const std::string s(stored);
    return crypto_pwhash_str_needs_rehash(s.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0;
}

bool IsClearFtpPasswordText(std::string_view stored) {
    return !stored.empty() && !stored.starts_with("$argon2") && !IsForeignProtected(stored);
}

bool SameFtpPasswordText(std::string_view held, std::string_view typed) {
    // Equal lengths are required first because sodium_memcmp reads held.size() bytes from both
    // sides.
    if (held.empty() || held.size() != typed.size()) return false;
    EnsureSodium();
    return sodium_memcmp(held.data(), typed.data(), held.size()) == 0;
}

bool CheckFtpPassword(std::string_view stored, std::string_view typed) {
    // This test comes before the verification, so the hash is computed only at the program's own
    // cost.
    if (!IsProtectedFtpPassword(stored)) return false;
    const std::string s(stored);
    return crypto_pwhash_str_verify(s.c_str(), typed.data(), typed.size()) == 0;
}

std::string AdoptStoredFtpPassword(std::string_view stored) {
    if (IsProtectedFtpPassword(stored)) return std::string(stored);
    if (!IsClearFtpPasswordText(stored)) return {};
    // Without the memory to protect it the password is dropped rather than
    // kept in the clear; it must then be entered again.
    try {
        return ProtectFtpPassword(stored);
    } catch (const std::runtime_error&) {
        return {};
    }
}

}  // namespace sparvik
