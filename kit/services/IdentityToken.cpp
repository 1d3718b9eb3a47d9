#include "kit/services/IdentityToken.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/Digest.h"

namespace kit {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Keys larger than this are not key files.
constexpr std::uintmax_t maxKeyFileSize = 64 * 1024;

std::mutex keyMutex;

PKey generateKey() {
    PKey key(EVP_RSA_gen(2048), EVP_PKEY_free);
    return key;
}

// The signing key: read from its file, or made and stored when there is none. A damaged file is
// moved aside and no key is returned.
PKey loadOrCreateKey(std::string& error) {
    std::lock_guard lock(keyMutex);
    auto path = IdentityToken::keyFile();
    std::error_code ec;
    std::string readError;
    int readErrno = 0;
    auto text = readFile(path, maxKeyFileSize, &readError, &readErrno);
    if (!text && readErrno != ENOENT && readErrno != 0) {
        // There but not ours to read (permission): not damaged, so it stays where it is.
        print("The Apple ID signing key " + path.string() + " cannot be read (" + readError + ")");
        error = "The Apple ID signing key cannot be read.";
        return PKey(nullptr, EVP_PKEY_free);
    }
    if (text || readErrno == 0) {
        if (text) {
            std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())), BIO_free);
            PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
            if (key && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA) return key;
        }
        auto aside = moveAside(path);
        print("The Apple ID signing key " + path.string() + " is damaged; it was moved to " + aside.string());
        error = "The Apple ID signing key is damaged.";
        return PKey(nullptr, EVP_PKEY_free);
    }
    PKey key = generateKey();
    if (!key) {
        error = "Could not make an Apple ID signing key.";
        return key;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    std::filesystem::create_directories(path.parent_path(), ec);
    if (auto failure = writeFileAtomically(path, std::string(data, static_cast<size_t>(length)), 0600); !failure.empty()) {
        error = "Could not store the Apple ID signing key: " + failure;
        return PKey(nullptr, EVP_PKEY_free);
    }
    return key;
}

std::string keyId(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key, &der);
    std::string id = length > 0 ? sha256HexDigest(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length))).substr(0, 10) : "";
    OPENSSL_free(der);
    return id;
}

}  // namespace

std::filesystem::path IdentityToken::keyFile() { return AppHome::path() / "Services" / "apple-id-signing-key.pem"; }

std::optional<std::string> IdentityToken::sign(const nlohmann::json& claims, std::string& error) {
    PKey key = loadOrCreateKey(error);
    if (!key) return std::nullopt;
    nlohmann::json header = {{"alg", "RS256"}, {"kid", keyId(key.get())}, {"typ", "JWT"}};
    std::string input = base64url(header.dump()) + "." + base64url(claims.dump());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1) {
        error = "Could not sign the identity token.";
        return std::nullopt;
    }
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1) {
        error = "Could not sign the identity token.";
        return std::nullopt;
    }
    signature.resize(length);
    return input + "." + base64url(signature);
}

std::optional<nlohmann::json> IdentityToken::verify(const std::string& token, std::string& error) {
    auto firstDot = token.find('.');
    auto secondDot = firstDot == std::string::npos ? std::string::npos : token.find('.', firstDot + 1);
    if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos || token.size() > 16384) {
        error = "The identity token is malformed.";
        return std::nullopt;
    }
    auto header = fromBase64url(token.substr(0, firstDot));
    auto payload = fromBase64url(token.substr(firstDot + 1, secondDot - firstDot - 1));
    auto signature = fromBase64url(token.substr(secondDot + 1));
    nlohmann::json headerJSON, claims;
    if (header && payload) {
        headerJSON = nlohmann::json::parse(*header, nullptr, false);
        claims = nlohmann::json::parse(*payload, nullptr, false);
    }
    if (!signature || !headerJSON.is_object() || !claims.is_object()) {
        error = "The identity token is malformed.";
        return std::nullopt;
    }
    if (headerJSON.value("alg", "") != "RS256") {
        error = "The identity token's signature algorithm is not accepted.";
        return std::nullopt;
    }
    if (!std::filesystem::exists(keyFile())) {
        error = "The identity token's signature is not valid.";
        return std::nullopt;
    }
    PKey key = loadOrCreateKey(error);
    if (!key) return std::nullopt;
    std::string input = token.substr(0, secondDot);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1) {
        error = "The identity token's signature is not valid.";
        return std::nullopt;
    }
    return claims;
}

}  // namespace kit
