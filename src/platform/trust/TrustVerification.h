#pragma once

#include <cstdint>

// Publisher signatures of library files. The checks follow the system trust
// service's steps: open the file, verify its embedded signature, walk the
// signer's certificate chain, close the verification state and the file. The
// steps sit behind a table so that a real service (or a test's scripted one)
// can stand in; Linux libraries carry no publisher signature, so the built-in
// service answers "not signed" for every file and no file ever passes.

// Revocation checking asked of the service. The runtime check passes
// kTrustRevocationNone, as that runtime's loader has always done; a real
// verifier must still refuse revoked certificates, which is why the flag is
// only ever honoured by a service that cannot report any chain as valid.
constexpr uint32_t kTrustRevocationNone = 0;
constexpr uint32_t kTrustRevocationCheckChain = 1;

// The service's answer for a file without an embedded signature.
constexpr int32_t kTrustNoSignature = static_cast<int32_t>(0x800B0100u);

// The facts of one certificate of a chain that the walk looks at.
struct TrustCertificateFacts
{
    bool selfSigned;
    bool trustedRoot;
    bool testCertificate;
};

struct TrustService
{
    // An open handle for reading (shared read, existing file only), or null.
    void* (*OpenFile)(const char* path);
    // Verifies the file's signature without a user interface and keeps a
    // state (possibly also on failure) that CloseState must release. 0 when
    // the signature is trusted.
    int32_t (*Verify)(void* file, const char* path, uint32_t revocation, void** state);
    int32_t (*GetSignerCount)(void* state);
    // The chain of a signer (not of a counter-signer), leaf first.
    int32_t (*GetChainLength)(void* state, int32_t signer);
    bool (*GetCertificateFacts)(void* state, int32_t signer, int32_t position, TrustCertificateFacts* facts);
    // Writes the subject's name attribute, or the issuer's name, as UTF-16
    // with a terminator into buffer (capacity characters, terminator
    // included); answers the characters written including the terminator,
    // 0 when there is no such name.
    uint32_t (*GetCertificateName)(void* state, int32_t signer, int32_t position, bool issuer, char16_t* buffer,
                                   uint32_t capacity);
    void (*CloseState)(void* state);
    void (*CloseFile)(void* file);
};

// The service in use: the built-in one unless another was installed.
const TrustService* GetTrustService();
// Installs a service; null puts the built-in one back.
void SetTrustService(const TrustService* service);

// A publisher the check accepts: the (issuer, subject) names of the three
// certificates of its chain, leaf first.
struct TrustPublisher
{
    const char16_t* issuer[3];
    const char16_t* subject[3];
};

// Names are read up to this many characters.
constexpr uint32_t kTrustNameCapacity = 400;

// True when the file at path carries a trusted signature of exactly one signer
// whose chain matches one of the publishers. Every path through the check
// closes the verification state and the file it opened.
bool VerifyPublisherSignature(const char* path, const TrustPublisher* publishers, int32_t publisherCount);

// The per-certificate and whole-chain comparisons, for the check above.
bool CertificateIsAcceptable(const TrustCertificateFacts& facts);
bool SignerChainMatches(const TrustService& service, void* state, int32_t signer, const TrustPublisher& publisher);
