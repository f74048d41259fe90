/*
 * Checks whether a library file is signed by one of the publishers a caller lists.
 * VerifyPublisherSignature takes its steps from the table GetTrustService answers and runs them in
 * a fixed order: open, verify, count signers, compare the chain, then release the state and the
 * file. SignerChainMatches holds three certificates against one publisher, using
 * CertificateIsAcceptable and ReadName for each. The installed table sits in one atomic pointer;
 * while that is null the built-in table answers "not signed", so no publisher is ever compared.
 */
#include "platform/trust/TrustVerification.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace
{

void* OpenFileForReading(const char* path)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    // Descriptor 0 is valid but would cast to null, the failure answer, so handles run one higher:
    // descriptor 0 gives 1 and 3 gives 4. CloseOpenedFile takes the one off again.
    return reinterpret_cast<void*>(static_cast<intptr_t>(descriptor) + 1);
}

void CloseOpenedFile(void* file)
{
    if (file)
        close(static_cast<int>(reinterpret_cast<intptr_t>(file) - 1));
}

// ELF files carry no publisher signature: every file is "not signed".
int32_t VerifyUnsigned(void* file, const char* path, uint32_t revocation, void** state)
{
    (void)file;
    (void)path;
    (void)revocation;
    *state = nullptr;
    return kTrustNoSignature;
}

int32_t NoSigners(void* state)
{
    (void)state;
    return 0;
}

int32_t NoChain(void* state, int32_t signer)
{
    (void)state;
    (void)signer;
    return 0;
}

bool NoFacts(void* state, int32_t signer, int32_t position, TrustCertificateFacts* facts)
{
    (void)state;
    (void)signer;
    (void)position;
    (void)facts;
    return false;
}

uint32_t NoName(void* state, int32_t signer, int32_t position, bool issuer, char16_t* buffer, uint32_t capacity)
{
    (void)state;
    (void)signer;
    (void)position;
    (void)issuer;
    if (capacity > 0)
        buffer[0] = 0;
    return 0;
}

void CloseNothing(void* state)
{
    (void)state;
}

constexpr TrustService kBuiltinService{&OpenFileForReading, &VerifyUnsigned, &NoSigners,    &NoChain,
                                       &NoFacts,            &NoName,         &CloseNothing, &CloseOpenedFile};

std::atomic<const TrustService*> s_Service{nullptr};

bool SameText(const char16_t* a, const char16_t* b)
{
    // A missing name matches nothing, not even another missing name.
    if (!a || !b)
        return false;
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    // The loop stops at the first difference or at the end of a, so equal characters here can only
    // be two terminators: "ab" against "abc" compares 0 with 'c' and fails.
    return *a == *b;
}

bool ReadName(const TrustService& service, void* state, int32_t signer, int32_t position, bool issuer,
              char16_t (&buffer)[kTrustNameCapacity + 1])
{
    buffer[0] = 0;
    const uint32_t written = service.GetCertificateName(state, signer, position, issuer, buffer, kTrustNameCapacity);
    // The service's count includes the terminator; a name that fills the
    // whole buffer is still ended here rather than read past.
    buffer[kTrustNameCapacity] = 0;
    if (written == 0 || written > kTrustNameCapacity)
        return false;
    // A count of 5 means four characters and a terminator, which belongs at index 4.
    buffer[written - 1] = 0;
    return true;
}

} // namespace

const TrustService* GetTrustService()
{
    const TrustService* service = s_Service.load(std::memory_order_acquire);
    return service ? service : &kBuiltinService;
}

void SetTrustService(const TrustService* service)
{
    s_Service.store(service, std::memory_order_release);
}

bool CertificateIsAcceptable(const TrustCertificateFacts& facts)
{
    // A self-signed certificate passes only as a trusted root; a test certificate fails even then.
    if (facts.selfSigned && !facts.trustedRoot)
        return false;
    return !facts.testCertificate;
}

bool SignerChainMatches(const TrustService& service, void* state, int32_t signer, const TrustPublisher& publisher)
{
    if (service.GetChainLength(state, signer) != 3)
        return false;
    for (int32_t position = 0; position < 3; ++position)
    {
        TrustCertificateFacts facts{};
        if (!service.GetCertificateFacts(state, signer, position, &facts) || !CertificateIsAcceptable(facts))
            return false;
        char16_t subject[kTrustNameCapacity + 1];
        char16_t issuer[kTrustNameCapacity + 1];
        if (!ReadName(service, state, signer, position, false, subject) ||
            !ReadName(service, state, signer, position, true, issuer))
            return false;
        if (!SameText(issuer, publisher.issuer[position]) || !SameText(subject, publisher.subject[position]))
            return false;
    }
    return true;
}

bool VerifyPublisherSignature(const char* path, const TrustPublisher* publishers, int32_t publisherCount)
{
    if (!path || !*path)
        return false;
    const TrustService& service = *GetTrustService();
    void* file = service.OpenFile(path);
    if (!file)
        return false;

    bool accepted = false;
    void* state = nullptr;
    const int32_t status = service.Verify(file, path, kTrustRevocationNone, &state);
    // A zero status is not enough by itself: without a state, or with two signers, no publisher is
    // compared.
    if (status == 0 && state && service.GetSignerCount(state) == 1)
    {
        for (int32_t index = 0; index < publisherCount && !accepted; ++index)
            accepted = SignerChainMatches(service, state, 0, publishers[index]);
    }
    // A state may exist although Verify refused the file, so its release does not depend on the
    // status; it goes before the file.
    if (state)
        service.CloseState(state);
    service.CloseFile(file);
    return accepted;
}
