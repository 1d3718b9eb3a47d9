// The digest and Base64url helpers against known values: the sign-in's nonce digest and every
// token part go through them.
#include <gtest/gtest.h>

#include "kit/foundation/Digest.h"

TEST(Digest, Sha256HexIsTheKnownLowerCaseDigest) {
    EXPECT_EQ(kit::sha256HexDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(kit::sha256HexDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, Base64urlRoundTripsWithoutPadding) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {std::string("\xfb\xff\xbf", 3), "-_-_"},  // the two characters that differ from Base64
        {std::string("\0\0", 2), "AAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::base64url(c.bytes), c.text);
        auto back = kit::fromBase64url(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, c.bytes) << c.text;
    }
}

TEST(Digest, Base64urlRefusesWhatNoEncodingGives) {
    for (const char* text : {"Z", "Zg==", "Zm+v", "Zm/v", "Zm 9v", "Zm9v\n", "Z$9v"})
        EXPECT_FALSE(kit::fromBase64url(text)) << text;
}
