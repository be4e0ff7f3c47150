/*
 * Ciphers engine buffers with ChaCha20 under a key derived from a password by PBKDF2-HMAC-SHA256.
 * CipherKey owns the derived key and wipes it on destruction and on move. It applies the
 * keystream, so the same call both enciphers and deciphers. An empty password yields an empty key
 * that only copies bytes. DBEncryption caches keys by a SHA-256 fingerprint of the password, so
 * repeated calls skip the derivation. Any OpenSSL failure raises an engine error instead of
 * returning unciphered output.
 */
#include "storage/encryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "storage/globals.h"

namespace voltari {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL only fails here when out of memory or misconfigured; an engine that cannot cipher
// must not write plain bytes where enciphered ones belong.
[[noreturn]] void cryptoFailure() {
    xbError(_xbErrEngineError);
}

// The domain string is hashed ahead of the data, so digests for different purposes differ for the
// same input.
std::array<std::uint8_t, 32> sha256(std::string_view domain, const std::uint8_t* data,
                                    std::size_t size) {
    std::array<std::uint8_t, 32> out{};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), domain.data(), domain.size()) != 1 ||
        EVP_DigestUpdate(ctx.get(), data, size) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1)
        cryptoFailure();
    return out;
}

}  // namespace

CipherKey::CipherKey(std::string_view password) {
    // An empty password leaves empty_ set, which makes apply copy through and checkValue return 0.
    if (password.empty()) return;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(kCipherSalt.data()),
                          static_cast<int>(kCipherSalt.size()), kCipherIterations, EVP_sha256(),
                          static_cast<int>(key_.size()), key_.data()) != 1)
        cryptoFailure();
    empty_ = false;
}

CipherKey::~CipherKey() {
    OPENSSL_cleanse(key_.data(), key_.size());
}

// The source is wiped and marked empty, so only the destination holds the key afterwards.
CipherKey::CipherKey(CipherKey&& other) noexcept : key_(other.key_), empty_(other.empty_) {
    OPENSSL_cleanse(other.key_.data(), other.key_.size());
    other.empty_ = true;
}

CipherKey& CipherKey::operator=(CipherKey&& other) noexcept {
    if (this != &other) {
        key_ = other.key_;
        empty_ = other.empty_;
        OPENSSL_cleanse(other.key_.data(), other.key_.size());
        other.empty_ = true;
    }
    return *this;
}

void CipherKey::apply(const std::uint8_t* source, std::uint8_t* target, std::size_t count) const {
    if (count == 0) return;
    if (empty_) {
        if (source != target) std::memmove(target, source, count);
        return;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    // ChaCha20's 16-byte IV is the 32-bit block counter and the 96-bit nonce, all zero: byte i
    // of every area meets keystream byte i.
    const std::uint8_t iv[16] = {};
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key_.data(), iv) != 1)
        cryptoFailure();
    // EVP_EncryptUpdate takes an int length, so data goes in chunks of at most INT_MAX/2 bytes.
    // The context carries the keystream position between chunks, so chunking does not change the
    // output.
    while (count > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count, INT_MAX / 2));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), target, &written, source, chunk) != 1 || written != chunk)
            cryptoFailure();
        source += chunk;
        target += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
}

std::uint32_t CipherKey::checkValue() const {
    if (empty_) return 0;
    const auto digest = sha256("VOLTARI password check v1", key_.data(), key_.size());
    // The first four digest bytes are assembled little-endian: byte 0 is the lowest.
    const std::uint32_t value = std::uint32_t{digest[0]} | (std::uint32_t{digest[1]} << 8) |
                                (std::uint32_t{digest[2]} << 16) | (std::uint32_t{digest[3]} << 24);
    // Zero is reserved for the empty key, so a real key whose value comes out 0 reports 1.
    return value ? value : 1;
}

// Returns 0 when nothing was ciphered (empty key), 1 for EncryptDirection and -1 for any other
// direction. The bytes produced are the same either way.
int Encryption(const CipherKey& key, const void* source, void* target, std::size_t count,
               int direction) {
    key.apply(static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(target), count);
    if (key.empty()) return 0;
    return direction == EncryptDirection ? 1 : -1;
}

int Encryption(std::string_view password, const void* source, void* target, std::size_t count,
               int direction) {
    // Derives a fresh key on each call; DBEncryption::operator() reuses cached keys instead.
    const CipherKey key(password);
    return Encryption(key, source, target, count, direction);
}

// Entries are kept in most-recently-used order: a hit is rotated to the back, and a miss evicts
// the front once kMaxKeys are held. unique_ptr keeps the returned reference valid across vector
// growth until that entry is evicted.
const CipherKey& DBEncryption::key(std::string_view password) {
    static const CipherKey none;
    if (password.empty()) return none;
    auto fingerprint = sha256(kCipherSalt, reinterpret_cast<const std::uint8_t*>(password.data()),
                              password.size());
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e->fingerprint == fingerprint; });
    if (it != entries_.end()) {
        if (it + 1 != entries_.end()) std::rotate(it, it + 1, entries_.end());
    } else {
        if (entries_.size() >= kMaxKeys) entries_.erase(entries_.begin());
        entries_.push_back(std::make_unique<Entry>(Entry{fingerprint, CipherKey(password)}));
    }
    // Only this local copy is wiped here; the stored fingerprints are wiped by the destructor.
    OPENSSL_cleanse(fingerprint.data(), fingerprint.size());
    return entries_.back()->key;
}

DBEncryption::~DBEncryption() {
    for (auto& e : entries_) OPENSSL_cleanse(e->fingerprint.data(), e->fingerprint.size());
}

void wipeSecret(std::string& secret) {
    // The characters are overwritten before clear(), so the string's buffer does not keep them.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

int DBEncryption::operator()(std::string_view password, const void* source, void* target,
                             std::size_t count, int direction) {
    return Encryption(key(password), source, target, count, direction);
}

}  // namespace voltari
