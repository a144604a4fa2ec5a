/*
 * Feeds the three planes row by row into one running MD5 context, leaving out stride padding, then
 * spells the digest as hex.
 */
#include "mvc/avc_frame_md5.h"

#include <openssl/evp.h>

#include <cstddef>

std::string avcFrameMd5(const AvcFrame& f)
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_md5(), nullptr);
    const auto plane = [md](const uint8_t* p, int width, int height, int stride) {
        for (int y = 0; y < height; ++y) {
            // Widened before multiplying, so a large row offset cannot overflow int.
            EVP_DigestUpdate(md, p + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width));
        }
    };
    plane(f.samplesY, f.widthY, f.heightY, f.strideY);
    plane(f.samplesCb, f.widthC, f.heightC, f.strideC);
    plane(f.samplesCr, f.widthC, f.heightC, f.strideC);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(md, digest, &length);
    EVP_MD_CTX_free(md);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        // High nibble first keeps leading zeros: byte 0x0a gives "0", then "a".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
