// Stand-in signing libraries for the start-up tests: the full one exports the three entries
// and refuses a private key whose first byte is 0xEE; the partial one lacks the second entry.
#include <cstring>

extern "C" {

int Import_PrivateKey(unsigned char* privateKey, unsigned char* publicKey) {
    if (!privateKey || !publicKey) return 1;
    return privateKey[0] == 0xEE ? 5 : 0;
}

#ifndef FAKE_SIGN_PARTIAL
int Destory_Private_Public_Keypair() { return 0; }
#endif

int Sign_Hash(unsigned char* digest, unsigned char* signature) {
    if (!digest || !signature) return 1;
    std::memset(signature, 0, 256);
    std::memcpy(signature, digest, 32);
    return 0;
}
}
