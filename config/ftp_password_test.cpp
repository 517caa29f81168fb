#include "config/ftp_password.h"

#include <gtest/gtest.h>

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

TEST(FtpPassword, AdoptingStoredValues) {
    const std::string kept = ProtectFtpPassword("abc");
    struct Case {
        const char* what;
        std::string stored;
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
