/*
 * Creates an RSA key pair by running the openssl command line in a temporary folder and reads back
 * its modulus. Scripts are signed through files in that same folder, and the signatures are turned
 * into unpadded URL-safe Base64. Smaller helpers build and read "/controlrig" requests: hex to
 * bytes, percent-encoding of query values, posting the script as the body, and pulling one member
 * out of a JSON reply. The key must be constructed before signing, because SignBytes reads key.pem
 * from the folder the constructor filled.
 */
#include "RigTestSupport.h"

#include "Host/Assets/Base64.h"
#include "Host/Core/Files.h"
#include "Host/Json/Json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace test {
namespace {

// Runs a shell command and returns its standard output; fails the test when
// the command fails.
std::string Run(const std::string& Command) {
    std::string Output;
    // Mode "r" captures only standard output, so stderr goes to the test's own stream unless the
    // command redirects it.
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr) {
        ADD_FAILURE() << "could not run " << Command;
        return Output;
    }
    char Buffer[4096];
    std::size_t Read = 0;
    while ((Read = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, Read);
    // pclose gives the command's exit status; a nonzero status fails the test, but the output
    // gathered so far is still returned.
    EXPECT_EQ(pclose(Pipe), 0) << Command;
    return Output;
}

// Single quotes keep a temporary path with spaces as one shell argument.
std::string Quoted(const std::filesystem::path& Path) { return "'" + Path.string() + "'"; }

}  // namespace

RigKey::RigKey(int Bits) {
    const auto Pem = Folder / "key.pem";
    // Stderr is discarded; a failed generation still shows through the exit status that Run
    // checks.
    Run("openssl genrsa -out " + Quoted(Pem) + " " + std::to_string(Bits) + " 2>/dev/null");
    std::string Text = Run("openssl rsa -in " + Quoted(Pem) + " -noout -modulus");
    const std::string Prefix = "Modulus=";
    // rfind at position 0 matches only at the start, so this checks that the output begins with
    // "Modulus=".
    EXPECT_EQ(Text.rfind(Prefix, 0), 0u) << Text;
    Modulus = Text.substr(Prefix.size());
    while (!Modulus.empty() && (Modulus.back() == '\n' || Modulus.back() == '\r')) Modulus.pop_back();
}

// Each call overwrites script.py and script.sig in the key's folder, so the file read back always
// belongs to the latest script.
std::vector<std::uint8_t> RigKey::SignBytes(const std::string& Script) const {
    const auto ScriptFile = Folder / "script.py";
    const auto SigFile = Folder / "script.sig";
    EXPECT_TRUE(host::write_file_atomic(ScriptFile, Script));
    Run("openssl dgst -sha256 -sign " + Quoted(Folder / "key.pem") + " -out " + Quoted(SigFile) + " " +
        Quoted(ScriptFile));
    std::vector<std::uint8_t> Signature;
    EXPECT_TRUE(host::read_file(SigFile, Signature));
    return Signature;
}

std::string RigKey::Sign(const std::string& Script) const { return UrlSafeBase64(SignBytes(Script)); }

std::string UrlSafeBase64(const std::vector<std::uint8_t>& Bytes) {
    std::string Text = host::assets::base64_encode(Bytes);
    while (!Text.empty() && Text.back() == '=') Text.pop_back();
    // Replaces the two characters that are not URL-safe: '+' becomes '-' and '/' becomes '_'.
    for (char& C : Text) C = C == '+' ? '-' : C == '/' ? '_' : C;
    return Text;
}

std::vector<std::uint8_t> BytesOfHex(const std::string& Hex) {
    std::vector<std::uint8_t> Bytes;
    // The bound At + 1 < size stops before a lone last digit, so "ABC" yields the single byte
    // 0xAB; a pair that is not hex makes std::stoi throw.
    for (std::size_t At = 0; At + 1 < Hex.size(); At += 2) {
        Bytes.push_back(static_cast<std::uint8_t>(std::stoi(Hex.substr(At, 2), nullptr, 16)));
    }
    return Bytes;
}

std::string PercentEncode(const std::string& Text) {
    static const char* Digits = "0123456789ABCDEF";
    std::string Encoded;
    for (const char Character : Text) {
        const auto C = static_cast<unsigned char>(Character);
        // Besides letters, digits and "-_.~", '/' is also left as is; a space becomes "%20".
        if (std::isalnum(C) || C == '-' || C == '_' || C == '.' || C == '~' || C == '/') {
            Encoded += static_cast<char>(C);
        } else {
            Encoded += '%';
            // The high nibble comes first, then the low one, so '=' (0x3D) becomes "%3D".
            Encoded += Digits[C >> 4];
            Encoded += Digits[C & 15];
        }
    }
    return Encoded;
}

std::optional<HttpReply> PostRig(TestEditor& Editor, const std::string& Query, const std::string& Script) {
    return Editor.call("POST", "/controlrig?" + Query, Script);
}

std::string MemberText(const std::string& Body, const std::string& Key) {
    const auto Json = host::parse_json(Body);
    // A parse failure, a non-object or a missing key all yield "(no Key)" text, so assertions
    // print what was absent instead of throwing.
    if (!Json || !Json->is_object() || !Json->contains(Key)) return "(no " + Key + ")";
    const auto& Value = (*Json)[Key];
    // Strings come back without their quotes; numbers, objects and other values come back as their
    // JSON dump.
    return Value.is_string() ? Value.get<std::string>() : Value.dump();
}

}  // namespace test
