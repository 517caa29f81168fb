/*
 * Exercises the password functions from hashing through to the adoption of stored values. Hashes
 * are made with ProtectFtpPassword and fed back to the recognition and check functions, while
 * foreign values are written out or made directly with libsodium. The tests share no state, and
 * because the salt is random they compare hashes with each other or check them, but never expect a
 * fixed text.
 */
#include "config/ftp_password.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace sparvik {
namespace {

TEST(FtpPassword, ProtectedFormChecksButNeverHoldsTheText) {
    const std::string a = ProtectFtpPassword("s3cret pw");
    const std::string b = ProtectFtpPassword("s3cret pw");
    EXPECT_TRUE(IsProtectedFtpPassword(a));
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    EXPECT_NE(a, b) << "each protection is salted anew";
    EXPECT_TRUE(CheckFtpPassword(a, "s3cret pw"));
    EXPECT_TRUE(CheckFtpPassword(b, "s3cret pw"));
    EXPECT_FALSE(CheckFtpPassword(a, "s3cret PW"));
    // An empty typed password is an ordinary wrong one here, unlike an empty stored value, which
    // is refused before any hashing.
    EXPECT_FALSE(CheckFtpPassword(a, ""));
}

TEST(FtpPassword, EmptyStaysEmptyAndAdmitsNobody) {
    EXPECT_EQ(ProtectFtpPassword(""), "");
    EXPECT_FALSE(IsProtectedFtpPassword(""));
    EXPECT_FALSE(CheckFtpPassword("", ""));
    EXPECT_FALSE(CheckFtpPassword("", "anything"));
}

TEST(FtpPassword, ClearTextStoredValueNeverChecksAsIs) {
    // A stored value must be a protected form; a clear one admits nobody,
    // not even someone typing the same text.
    EXPECT_FALSE(CheckFtpPassword("plain", "plain"));
}

// A hash that names other cost parameters is never checked: a crafted one
// would make each check cost whatever it names.
TEST(FtpPassword, OnlyTheProgramsOwnParametersAreVerified) {
    char other[crypto_pwhash_STRBYTES];
    // The minimum limits give a valid hash that differs from the interactive one only in cost, so
    // a refusal must come from the parameters and not from a malformed text.
    ASSERT_EQ(crypto_pwhash_str(other, "pw", 2, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
    EXPECT_FALSE(IsProtectedFtpPassword(other));
    EXPECT_FALSE(CheckFtpPassword(other, "pw"));
    EXPECT_FALSE(IsClearFtpPasswordText(other));
    EXPECT_EQ(AdoptStoredFtpPassword(other), "");
    // Written by hand because computing it would need 4194304 KiB, which is 4 GiB, and four
    // million passes. The checks below return quickly only if the parameters are read before any
    // hashing.
    const std::string costly = "$argon2id$v=19$m=4194304,t=4000000,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaA";
    EXPECT_FALSE(IsProtectedFtpPassword(costly));
    EXPECT_FALSE(CheckFtpPassword(costly, "pw"));
    EXPECT_EQ(AdoptStoredFtpPassword(costly), "");
}

TEST(FtpPassword, AdoptingStoredValues) {
    const std::string kept = ProtectFtpPassword("abc");
    struct Case {
        const char* what;
        std::string stored;
        // Same expects the stored text back byte for byte; ProtectsStored can only be tested by a
        // check, since a new salt makes the result unpredictable.
        enum { Empty, Same, ProtectsStored } expect;
    } cases[] = {
        {"empty", "", Case::Empty},
        {"already protected", kept, Case::Same},
        {"clear text of an earlier file", "legacy-pw", Case::ProtectsStored},
        {"hex text that is no protection blob", "0123456789ABCDEF", Case::ProtectsStored},
        {"blob of another installation",
         "01000000D08C9DDF0115D1118C7A00C04FC297EB0100000011223344556677889900AABBCCDDEEFF", Case::Empty},
        {"same blob in lower case",
         "01000000d08c9ddf0115d1118c7a00c04fc297eb0100000011223344556677889900aabbccddeeff", Case::Empty},
    };
    for (const Case& c : cases) {
        const std::string got = AdoptStoredFtpPassword(c.stored);
        switch (c.expect) {
            case Case::Empty: EXPECT_EQ(got, "") << c.what; break;
            case Case::Same: EXPECT_EQ(got, c.stored) << c.what; break;
            case Case::ProtectsStored:
                EXPECT_TRUE(IsProtectedFtpPassword(got)) << c.what;
                EXPECT_TRUE(CheckFtpPassword(got, c.stored)) << c.what;
                break;
        }
    }
}

}  // namespace
}  // namespace sparvik
