// Record encryption of password-protected tables.
//
// One byte-wise transform enciphers and deciphers the areas of a protected table: each record
// image (record length bytes), the whole field-descriptor area (header length - 33 bytes from
// offset 32; - 296 for version 0x30), each memo text, and index pages in 512-byte pieces. The
// transform depends on the password and on the byte's position within the area, and the
// position restarts at 0 for every area, so an area must be deciphered with exactly the
// boundaries it was enciphered with.
//
// The transform: a 256-bit key is derived once per password with PBKDF2-HMAC-SHA256 (salt
// kCipherSalt, kCipherIterations iterations); byte i of an area is XORed with byte i of the
// ChaCha20 keystream of that key (nonce and counter 0). XOR makes it its own inverse and keeps
// lengths; the work factor of the derivation is what stands between a stolen file and a
// guessed password.
//
// What it protects: the contents of one area from a reader who has the file but not the
// password. What it does not protect:
// - Across areas. Every area of one password (every record, memo text and index page) is
//   XORed with the same keystream, so XORing two enciphered areas gives the XOR of their two
//   plain texts, from which much of both can be read; one known record reveals the keystream
//   and with it every other record's bytes at the same positions.
// - Padding. Records and fields are blank-padded: wherever one area is known to hold blanks
//   (the end of a short text) its bytes give the keystream away for those positions.
// - Integrity. A changed byte deciphers to a changed byte without notice; records can be
//   swapped or replayed between positions unseen.
// - Sizes and structure: lengths, record count, the header and which fields are empty.
// The position restarts for each area because the format fixes the units; a nonce per unit
// would need room the format does not have.
//
// An empty password is no cipher at all: the area is copied unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace voltari {

inline constexpr std::string_view kCipherSalt = "VOLTARI xBase table cipher v1";
inline constexpr int kCipherIterations = 100000;

// Direction argument of Encryption.
inline constexpr int EncryptDirection = 1;
inline constexpr int DecryptDirection = 0;

// The key derived from one password. It never holds the password itself and wipes its key
// bytes when destroyed. A default-constructed key (or one from an empty password) is empty and
// leaves data unchanged.
class CipherKey {
  public:
    CipherKey() = default;
    explicit CipherKey(std::string_view password);
    ~CipherKey();
    CipherKey(CipherKey&& other) noexcept;
    CipherKey& operator=(CipherKey&& other) noexcept;
    CipherKey(const CipherKey&) = delete;
    CipherKey& operator=(const CipherKey&) = delete;

    bool empty() const { return empty_; }
    // XORs `count` bytes of `source` with the keystream into `target` (the two may be the same
    // area, not partly overlapping); copies them when the key is empty.
    void apply(const std::uint8_t* source, std::uint8_t* target, std::size_t count) const;
    // A 32-bit value that tells this key from others without revealing it, stored in the header
    // of a protected table so that a wrong password is refused before anything is deciphered
    // with it. Never 0 (0 means "no check value stored").
    std::uint32_t checkValue() const;

  private:
    std::array<std::uint8_t, 32> key_{};
    bool empty_ = true;
};

// Enciphers (direction 1) or deciphers (0) `count` bytes from `source` into `target`; the two
// may be the same area. Returns 0 for an empty password (a plain copy, nothing when the areas
// are the same), 1 when enciphering and -1 when deciphering. Never fails.
int Encryption(const CipherKey& key, const void* source, void* target, std::size_t count,
               int direction);
// The same with a password; derives the key on every call, so repeated callers keep a
// DBEncryption instead.
int Encryption(std::string_view password, const void* source, void* target, std::size_t count,
               int direction);

// The tables' wrapper around Encryption: the same operation by password, with the key of each
// password derived once and kept (at most a few: a table has a read and a write password).
// Keys are looked up by a salted hash of the password; the password itself is not kept.
class DBEncryption {
  public:
    DBEncryption() = default;
    ~DBEncryption();
    DBEncryption(const DBEncryption&) = delete;
    DBEncryption& operator=(const DBEncryption&) = delete;

    int operator()(std::string_view password, const void* source, void* target, std::size_t count,
                   int direction);
    // The key of `password`, derived on first use. The reference stays valid until keys of
    // kMaxKeys other passwords have been asked for since.
    const CipherKey& key(std::string_view password);

  private:
    struct Entry {
        std::array<std::uint8_t, 32> fingerprint{};
        CipherKey key;
    };
    static constexpr std::size_t kMaxKeys = 4;
    std::vector<std::unique_ptr<Entry>> entries_;  // most recently used last
};

// Overwrites a password held in memory before letting it go.
void wipeSecret(std::string& secret);

}  // namespace voltari
