/*
 * Draws RSA-2048 pairs from OpenSSL as fixed-size numbers and stores three of them in lettered
 * folders; the caller holds the pairs in between, so wiping them is its task.
 */
#include "sim/test_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

#include "platform/file_io.h"

namespace sim {

bool MakeTestKeyPair(TestKeyPair* out) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key) return false;
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    // The private exponent can be shorter than 256 bytes; BN_bn2binpad then pads its front with
    // zeros.
    const bool ok = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) &&
                    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) &&
                    BN_bn2binpad(n, out->publicKey, 256) == 256 &&
                    BN_bn2binpad(d, out->privateKey, 256) == 256;
    // The frees accept null, so they also serve when a number was never fetched.
    BN_free(n);
    BN_clear_free(d);
    EVP_PKEY_free(key);
    return ok;
}

bool WriteKeyFolders(const std::string& folder, const TestKeyPair pairs[3]) {
    for (int i = 0; i < 3; ++i) {
        const std::string dir = folder + "/RSAKey/" + static_cast<char>('A' + i);
        if (!mp::MakeFolders(dir)) return false;
        const std::string priv = dir + "/private.bin";
        // A replaced private file must not keep a wider mode than owner-only.
        mp::RemoveFile(priv);
        // A failure leaves the folders already written in place.
        if (!mp::WriteFileAtomic(dir + "/public.bin", pairs[i].publicKey, 256) ||
            !mp::WriteFileAtomic(priv, pairs[i].privateKey, 256, 0600))
            return false;
    }
    return true;
}

}  // namespace sim
