// The station's signing library: holds one imported RSA-2048 key pair and signs 32-byte
// SHA-256 digests with it (PKCS #1 v1.5, SHA-256 DigestInfo). Built as the run-time library
// that the station loads from its program folder.
//
// Key blobs are 256 bytes each, big-endian, as the key files store them: the public blob is
// the modulus n, the private blob the private exponent d; the public exponent is 65537.
// Every entry returns 0 on success and a non-zero code otherwise:
//   1 an argument is missing, 2 the key pair is not usable (or the halves do not belong
//   together), 3 no key pair is imported, 4 the signature could not be made.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <mutex>

namespace {

constexpr int kKeyBytes = 256;
constexpr int kDigestBytes = 32;

std::mutex g_lock;
EVP_PKEY* g_key = nullptr;  // the imported pair, guarded by g_lock

EVP_PKEY* MakeKey(const unsigned char* privateKey, const unsigned char* publicKey) {
    BIGNUM* n = BN_bin2bn(publicKey, kKeyBytes, nullptr);
    BIGNUM* e = BN_new();
    BIGNUM* d = BN_secure_new();
    EVP_PKEY* key = nullptr;
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (n && e && d && bld && ctx && BN_set_word(e, RSA_F4) &&
        BN_bin2bn(privateKey, kKeyBytes, d) && BN_num_bits(n) == kKeyBytes * 8 && !BN_is_zero(d) &&
        BN_cmp(d, n) < 0 && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d) &&
        (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx) > 0) {
        if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) <= 0) key = nullptr;
    }
    OSSL_PARAM_free(params);  // OSSL_PARAM_clear_free is not in every 3.0 release
    OSSL_PARAM_BLD_free(bld);
    EVP_PKEY_CTX_free(ctx);
    BN_free(n);
    BN_free(e);
    BN_clear_free(d);
    return key;
}

int Sign(EVP_PKEY* key, const unsigned char* digest, unsigned char* signature) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t length = kKeyBytes;
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) > 0 &&
                    EVP_PKEY_sign(ctx, signature, &length, digest, kDigestBytes) > 0 &&
                    length == kKeyBytes;
    EVP_PKEY_CTX_free(ctx);
    return ok ? 0 : 4;
}

bool Verifies(EVP_PKEY* key, const unsigned char* digest, const unsigned char* signature) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    const bool ok = ctx && EVP_PKEY_verify_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) > 0 &&
                    EVP_PKEY_verify(ctx, signature, kKeyBytes, digest, kDigestBytes) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// The station unloads the library without always destroying the pair first; free the key
// (and with it the private exponent) when the library goes, so no key material outlives it.
__attribute__((destructor)) void ReleaseKeyOnUnload() {
    std::lock_guard<std::mutex> hold(g_lock);
    EVP_PKEY_free(g_key);
    g_key = nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Import_PrivateKey(unsigned char* privateKey,
                                                             unsigned char* publicKey) {
    if (!privateKey || !publicKey) return 1;
    EVP_PKEY* key = MakeKey(privateKey, publicKey);
    if (!key) return 2;
    // A private exponent that does not belong to the modulus signs garbage; refuse the pair
    // here rather than hand out signatures no controller accepts.
    unsigned char probe[kDigestBytes];
    for (int i = 0; i < kDigestBytes; ++i) probe[i] = static_cast<unsigned char>(0xA5 ^ i);
    unsigned char signature[kKeyBytes];
    if (Sign(key, probe, signature) != 0 || !Verifies(key, probe, signature)) {
        EVP_PKEY_free(key);
        return 2;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    EVP_PKEY_free(g_key);
    g_key = key;
    return 0;
}

__attribute__((visibility("default"))) int Destory_Private_Public_Keypair() {
    std::lock_guard<std::mutex> hold(g_lock);
    EVP_PKEY_free(g_key);
    g_key = nullptr;
    return 0;
}

__attribute__((visibility("default"))) int Sign_Hash(unsigned char* digest,
                                                     unsigned char* signature) {
    if (!digest || !signature) return 1;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_key) return 3;
    return Sign(g_key, digest, signature);
}
}
