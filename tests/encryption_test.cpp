// The table cipher and password-protected tables: records, descriptors and memo texts
// enciphered on disk, and the three password failures of opening.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/bytes.h"
#include "storage/dbf_table.h"
#include "storage/encryption.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

using test::messageOf;

// ---- the transform ------------------------------------------------------------------------

TEST(Cipher, KnownAnswerFromIndependentTools) {
    // Key: Python's hashlib.pbkdf2_hmac("sha256", b"secret", salt, 100000, 32); keystream: the
    // openssl command's chacha20 with that key and a zero IV. A change here makes every
    // protected table written so far unreadable.
    std::vector<std::uint8_t> data(40);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Encryption("secret", data.data(), data.data(), data.size(), EncryptDirection), 1);
    EXPECT_EQ(data, fromHex("c6b3f8e1fff2a2d6d0079c7d42ad6e7135056382f5d8c438f7828c1ce685912e0a2f"
                            "bf8e4f339db2"));
    EXPECT_EQ(CipherKey("secret").checkValue(), 0x401bb012u);
}

TEST(Cipher, ContractOfTheTransform) {
    std::vector<std::uint8_t> plain(40000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 31);
    std::vector<std::uint8_t> a(plain.size()), b(plain.size());
    // One key derivation per password keeps the test quick; the password form is the same
    // transform (the known-answer test above goes through it).
    const CipherKey pw("pw"), pW("pW");

    // Its own inverse, length-preserving, the same in place and out of place.
    EXPECT_EQ(Encryption(pw, plain.data(), a.data(), a.size(), EncryptDirection), 1);
    EXPECT_NE(a, plain);
    b = plain;
    Encryption(pw, b.data(), b.data(), b.size(), EncryptDirection);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Encryption(pw, a.data(), a.data(), a.size(), DecryptDirection), -1);
    EXPECT_EQ(a, plain);

    // Depends on the password, and on the position: equal bytes encipher differently.
    std::vector<std::uint8_t> zeros(64, 0), z1(64), z2(64);
    Encryption(pw, zeros.data(), z1.data(), 64, EncryptDirection);
    Encryption(pW, zeros.data(), z2.data(), 64, EncryptDirection);
    EXPECT_NE(z1, z2);
    EXPECT_NE(std::vector<std::uint8_t>(z1.begin(), z1.begin() + 32),
              std::vector<std::uint8_t>(z1.begin() + 32, z1.end()));
    // The position restarts with every area: a shorter area is a prefix of a longer one.
    std::vector<std::uint8_t> shortArea(10);
    Encryption(pw, zeros.data(), shortArea.data(), 10, EncryptDirection);
    EXPECT_TRUE(std::equal(shortArea.begin(), shortArea.end(), z1.begin()));

    // An empty password is a plain copy.
    std::vector<std::uint8_t> copy(plain.size(), 0);
    EXPECT_EQ(Encryption("", plain.data(), copy.data(), copy.size(), EncryptDirection), 0);
    EXPECT_EQ(copy, plain);
    EXPECT_EQ(Encryption(std::string_view(), copy.data(), copy.data(), 0, DecryptDirection), 0);
}

TEST(Cipher, DBEncryptionKeepsKeysPerPasswordAndMatchesEncryption) {
    DBEncryption cipher;
    const std::string text = "some record bytes";
    for (const char* pw : {"one", "two", "one", "three", "four", "five", "one"}) {
        std::string viaCache = text, direct = text;
        cipher(pw, viaCache.data(), viaCache.data(), viaCache.size(), EncryptDirection);
        Encryption(pw, direct.data(), direct.data(), direct.size(), EncryptDirection);
        EXPECT_EQ(viaCache, direct) << pw;
    }
    EXPECT_TRUE(cipher.key("").empty());
    EXPECT_EQ(&cipher.key("five"), &cipher.key("five"));
    // A key in hand survives the use of a few other passwords.
    const CipherKey& five = cipher.key("five");
    const std::uint32_t check = five.checkValue();
    cipher.key("six");
    cipher.key("seven");
    cipher.key("one");
    EXPECT_EQ(five.checkValue(), check);
    EXPECT_EQ(&five, &cipher.key("five"));
}

// ---- protected tables ---------------------------------------------------------------------

// A plain table made into a protected one byte by byte, as another copy of this program
// would have left it: descriptors and records enciphered, byte 15 set, no check value.
void protect(const std::string& path, const std::string& password, std::uint32_t check = 0) {
    auto bytes = test::readFile(path);
    const std::uint16_t headerLength = getLE16(&bytes[8]);
    const std::uint16_t recordLength = getLE16(&bytes[10]);
    bytes[15] = 1;
    putLE32(&bytes[24], check);
    const CipherKey key(password);
    Encryption(key, &bytes[32], &bytes[32], headerLength - 33u, EncryptDirection);
    for (std::size_t at = headerLength; at + recordLength <= bytes.size(); at += recordLength)
        Encryption(key, &bytes[at], &bytes[at], recordLength, EncryptDirection);
    test::writeFile(path, bytes);
}

DbfBuilder people(std::uint8_t version = 0x03) {
    DbfBuilder b;
    b.version = version;
    b.field("NAME", 'C', 10).field("AGE", 'N', 3);
    if (version != 0x03) b.field("NOTES", 'M', 10);
    std::string pad = version != 0x03 ? std::string(10, ' ') : std::string();
    b.record("Alice      34" + pad).record("Bob        51" + pad);
    return b;
}

std::string recordText(const XBO_dBaseDBF& t) {
    auto r = t.recordArea();
    return std::string(reinterpret_cast<const char*>(r.data()), t.recordLength());
}

TEST(ProtectedTable, OpensWithItsPasswordOnly) {
    TempDir dir;
    const std::string path = dir.file("p.dbf");
    people().write(path);
    const std::string plainName = dir.file("plain.dbf");
    people().write(plainName);
    protect(path, "right");

    struct Case {
        std::string file, password, message;
    };
    const Case cases[] = {
        {path, "", "No Password for encrypted file " + path},
        {path, "wrong", "Invalid Password for encrypted file " + path},
        {path, "Right", "Invalid Password for encrypted file " + path},
        {plainName, "right", "A Password is included for unencrypted file " + plainName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(messageOf([&] { XBO_dBaseDBF t(c.file, c.password, false, true); }), c.message);
    }
    try {
        XBO_dBaseDBF t(path, "wrong", false, true);
    } catch (const EXbaseEncryption&) {
        SUCCEED();
    } catch (...) {
        ADD_FAILURE() << "a wrong password is an EXbaseEncryption";
    }

    XBO_dBaseDBF t(path, "right", false, true);
    ASSERT_EQ(t.fieldCount(), 2u);
    EXPECT_EQ(t.fields()[0].name, "NAME");
    t.xbGetRec(2);
    EXPECT_EQ(recordText(t), " Bob        51");

    std::vector<std::uint8_t> run(2 * t.recordLength());
    ASSERT_EQ(t.xbReadRecords(1, 2, run), 2) << "a run of records comes back plain too";
    EXPECT_EQ(std::string(run.begin(), run.end()), " Alice      34 Bob        51");
}

TEST(ProtectedTable, RecordsAreEncipheredOnDiskAndReadBackPlain) {
    TempDir dir;
    const std::string path = dir.file("p.dbf");
    people().write(path);
    protect(path, "right");
    {
        XBO_dBaseDBF t(path, "right", true, true);
        std::memcpy(t.recordArea().data(), " Carol      07", 14);
        t.xbAppend();
        t.xbGetRec(1);
        std::memcpy(t.recordArea().data(), " Alicia     35", 14);
        t.xbPutRec(1);
        // What the table holds in memory stays plain after writing.
        EXPECT_EQ(recordText(t), " Alicia     35");
    }
    const auto bytes = test::readFile(path);
    const std::uint16_t hl = getLE16(&bytes[8]);
    EXPECT_EQ(bytes[15], 1);
    EXPECT_EQ(getLE32(&bytes[24]), CipherKey("right").checkValue());
    const std::string onDisk(bytes.begin() + hl, bytes.end());
    for (const char* plain : {"Alicia", "Bob", "Carol"})
        EXPECT_EQ(onDisk.find(plain), std::string::npos) << plain;
    EXPECT_EQ(bytes.back(), 0x1A) << "the end mark stays plain";
    EXPECT_EQ(bytes.size(), hl + 3 * 14u + 1);

    XBO_dBaseDBF t(path, "right", false, true);
    t.xbGetRec(1);
    EXPECT_EQ(recordText(t), " Alicia     35");
    t.xbGetRec(3);
    EXPECT_EQ(recordText(t), " Carol      07");
    EXPECT_EQ(messageOf([&] { XBO_dBaseDBF w(path, "wrong", false, true); }),
              "Invalid Password for encrypted file " + path);
}

TEST(ProtectedTable, StoredCheckValueRefusesAPasswordWhoseDescriptorsWouldPass) {
    // Field lengths alone accept some wrong passwords by chance; the check value does not.
    TempDir dir;
    const std::string path = dir.file("p.dbf");
    people().write(path);
    protect(path, "right", CipherKey("other").checkValue());
    EXPECT_EQ(messageOf([&] { XBO_dBaseDBF t(path, "right", false, true); }),
              "Invalid Password for encrypted file " + path);
    people().write(path);
    protect(path, "right", CipherKey("right").checkValue());
    XBO_dBaseDBF t(path, "right", false, true);
    EXPECT_EQ(t.fieldCount(), 2u);
}

// ---- protected memo texts -----------------------------------------------------------------

struct MemoCase {
    std::uint8_t version;
    const char* memoName;
};

class ProtectedMemo : public ::testing::TestWithParam<MemoCase> {};

INSTANTIATE_TEST_SUITE_P(All, ProtectedMemo,
                         ::testing::Values(MemoCase{0x83, "p.dbt"}, MemoCase{0x8B, "p.dbt"},
                                           MemoCase{0xF5, "p.fpt"}),
                         [](const auto& info) { return std::to_string(info.param.version); });

std::vector<std::uint8_t> emptyMemo(std::uint8_t version) {
    std::vector<std::uint8_t> b(512, 0);
    if (version == 0xF5) {
        putBE32(b.data(), 8);
        b[7] = 64;
    } else {
        putLE32(b.data(), 1);
        if (version == 0x8B) putLE16(&b[20], 512);
    }
    return b;
}

TEST_P(ProtectedMemo, TextsAreEncipheredAsOneUnitAndReadBackPlain) {
    TempDir dir;
    const std::string path = dir.file("p.dbf");
    people(GetParam().version).write(path);
    protect(path, "right");
    const std::string memoPath = dir.file(GetParam().memoName);
    test::writeFile(memoPath, emptyMemo(GetParam().version));

    const std::string text = "a secret note that must not show in the memo file";
    std::int64_t block = 0;
    {
        XBO_dBaseDBF t(path, "right", true, true);
        XBobjMemo* memo = t.xbMemoObject();
        ASSERT_NE(memo, nullptr);
        block = memo->moMemoWriteText(text, 0);
        EXPECT_EQ(memo->moMemoText(block), text);
        EXPECT_EQ(memo->moMemoSize(block), static_cast<std::int64_t>(text.size()));
    }
    const auto bytes = test::readFile(memoPath);
    const std::string raw(bytes.begin(), bytes.end());
    EXPECT_EQ(raw.find("secret"), std::string::npos);
    // dBase III puts a 4-byte length before the text; the others their 8-byte block header.
    const std::size_t bs = GetParam().version == 0xF5 ? 64 : 512;
    const std::size_t lead = GetParam().version == 0x83 ? 4 : 8;
    const std::size_t at = static_cast<std::size_t>(block) * bs + lead;
    std::string deciphered = raw.substr(at, text.size());
    Encryption("right", deciphered.data(), deciphered.data(), deciphered.size(), DecryptDirection);
    EXPECT_EQ(deciphered, text);
    if (GetParam().version == 0x83) {
        EXPECT_EQ(getLE32(&bytes[at - 4]), text.size());
    }

    XBO_dBaseDBF t(path, "right", false, true);
    EXPECT_EQ(t.xbMemoObject()->moMemoText(block), text);
}

TEST(ProtectedDBase3Memo, TextOf509BytesNeedsTwoBlocksAndMoves) {
    // Length prefix, text and two end marks: 4 + 509 + 2 = 515 bytes, one more than a block.
    TempDir dir;
    const std::string path = dir.file("p.dbf");
    people(0x83).write(path);
    protect(path, "right");
    test::writeFile(dir.file("p.dbt"), emptyMemo(0x83));
    XBO_dBaseDBF t(path, "right", true, true);
    XBobjMemo* memo = t.xbMemoObject();
    const std::int64_t first = memo->moMemoWriteText(std::string(500, 'a'), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(memo->moMemoWriteText("after", 0), 2);
    const std::int64_t moved = memo->moMemoWriteText(std::string(509, 'b'), first);
    EXPECT_EQ(moved, 3);
    EXPECT_EQ(memo->blockCount(), 2);
    EXPECT_EQ(memo->moMemoText(moved), std::string(509, 'b'));
    EXPECT_EQ(memo->moMemoText(2), "after");
    // 506 bytes still fit the one block in place.
    EXPECT_EQ(memo->moMemoWriteText(std::string(506, 'c'), 2), 2);
    // A length prefix reaching past the end of the file is a bad record, not a long read.
    memo->xbCloseFile();
    auto bytes = test::readFile(dir.file("p.dbt"));
    putLE32(&bytes[512], 0x00FFFFFF);
    test::writeFile(dir.file("p.dbt"), bytes);
    XBobjMemo reopened(nullptr, path, "right", false, false, 0x83);
    EXPECT_EQ(messageOf([&] { reopened.moMemoText(1); }),
              "Memo record is bad in " + dir.file("p.dbt"));
}

}  // namespace
}  // namespace voltari
