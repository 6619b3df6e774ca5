#pragma once
// RSA keys made by the openssl command line for one test program, scripts
// signed with them as the web app signs its Control Rig scripts, and the
// "/controlrig" requests that carry them.
#include "Support/TempDir.h"
#include "Support/TestEditor.h"

#include "HalvernBridgeRig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A key pair in a temporary folder; the private key never leaves it.
class RigKey {
public:
    explicit RigKey(int Bits);
    RigKey(const RigKey&) = delete;
    RigKey& operator=(const RigKey&) = delete;

    // The public modulus as upper-case hex, as openssl prints it.
    const std::string& ModulusHex() const { return Modulus; }
    // The signature of Script's bytes (PKCS #1 v1.5 over SHA-256), raw.
    std::vector<std::uint8_t> SignBytes(const std::string& Script) const;
    // The same as URL-safe Base64 without padding, as the "sig" parameter carries it.
    std::string Sign(const std::string& Script) const;

private:
    TempDir Folder;
    std::string Modulus;
};

// URL-safe Base64 without padding.
std::string UrlSafeBase64(const std::vector<std::uint8_t>& Bytes);
std::vector<std::uint8_t> BytesOfHex(const std::string& Hex);

// "%XX" for every byte that is not unreserved in a query.
std::string PercentEncode(const std::string& Text);

// Posts Script to "/controlrig" with the query's parameters (already encoded).
std::optional<HttpReply> PostRig(TestEditor& Editor, const std::string& Query, const std::string& Script);

// A JSON member of a reply body.
std::string MemberText(const std::string& Body, const std::string& Key);

}  // namespace test
