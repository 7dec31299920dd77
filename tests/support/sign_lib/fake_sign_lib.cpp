// Stand-in signing libraries for the binding tests: the full one exports the three entries
// and refuses a private key whose first byte is 0xEE; the others each lack one entry
// (FAKE_SIGN_NO_IMPORT, FAKE_SIGN_PARTIAL: the second, FAKE_SIGN_NO_HASH).
#include <cstring>

extern "C" {

#ifndef FAKE_SIGN_NO_IMPORT
int Import_PrivateKey(unsigned char* privateKey, unsigned char* publicKey) {
    if (!privateKey || !publicKey) return 1;
    return privateKey[0] == 0xEE ? 5 : 0;
}
#endif

#ifndef FAKE_SIGN_PARTIAL
int Destory_Private_Public_Keypair() { return 0; }
#endif

#ifndef FAKE_SIGN_NO_HASH
int Sign_Hash(unsigned char* digest, unsigned char* signature) {
    if (!digest || !signature) return 1;
    std::memset(signature, 0, 256);
    std::memcpy(signature, digest, 32);
    return 0;
}
#endif
}
