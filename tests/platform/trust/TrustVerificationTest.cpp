/*
 * Runs publisher verification against a scripted trust service and checks that it accepts exact
 * matches only. A test edits m_Script; SetUp publishes it through s_Script and installs
 * kScriptedService, whose callbacks answer from the script and count what they open and close.
 * TearDown expects both counts back at zero before it removes the service, so a leaked handle
 * fails whichever test caused it. The final test uses no script and runs against what
 * SetTrustService(nullptr) selects.
 */
#include "platform/trust/TrustVerification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Certificate
{
    std::u16string issuer;
    std::u16string subject;
    TrustCertificateFacts facts{false, false, false};
};

// A scripted trust service: one file, a status, and the signers' chains.
struct Script
{
    bool fileOpens = true;
    int32_t status = 0;
    bool givesState = true;
    std::vector<std::vector<Certificate>> signers;
    // Raised by the open callbacks and lowered by the close ones, so a leak leaves a positive
    // count and a double close a negative one.
    int openFiles = 0;
    int openStates = 0;
    // Holds 99 until the verify callback stores the argument of the latest call.
    uint32_t revocationAsked = 99;
};

// The callbacks capture nothing and reach the running test's script through this pointer, which is
// set only between SetUp and TearDown.
Script* s_Script = nullptr;
// Only the addresses of the two tokens matter: they serve as non-null handles.
int s_FileToken = 0;
int s_StateToken = 0;

const TrustService kScriptedService{
    [](const char*) -> void* {
        // A failed open is not counted, so closing after it would take openFiles to -1.
        if (!s_Script->fileOpens)
            return nullptr;
        ++s_Script->openFiles;
        return &s_FileToken;
    },
    [](void*, const char*, uint32_t revocation, void** state) -> int32_t {
        s_Script->revocationAsked = revocation;
        *state = nullptr;
        // Independent of status: a failing verification can still hand out a state, and the caller
        // has to release that one too.
        if (s_Script->givesState)
        {
            ++s_Script->openStates;
            *state = &s_StateToken;
        }
        return s_Script->status;
    },
    [](void*) { return static_cast<int32_t>(s_Script->signers.size()); },
    [](void*, int32_t signer) { return static_cast<int32_t>(s_Script->signers.at(signer).size()); },
    [](void*, int32_t signer, int32_t position, TrustCertificateFacts* facts) {
        *facts = s_Script->signers.at(signer).at(position).facts;
        return true;
    },
    [](void*, int32_t signer, int32_t position, bool issuer, char16_t* buffer, uint32_t capacity) -> uint32_t {
        const Certificate& certificate = s_Script->signers.at(signer).at(position);
        const std::u16string& name = issuer ? certificate.issuer : certificate.subject;
        // Cuts the name to leave room for the terminator, so capacity must be at least 1. The
        // result counts the terminator: "Maker" gives 6.
        const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(name.size()), capacity - 1);
        name.copy(buffer, count);
        buffer[count] = 0;
        return count + 1;
    },
    [](void*) { --s_Script->openStates; },
    [](void*) { --s_Script->openFiles; },
};

// Issuers first, then subjects, from the signing certificate at position 0 to the root at 2:
// "Maker" is issued by "Issuing CA", that by "Root CA", and the root by itself.
const TrustPublisher kPublishers[] = {
    {{u"Issuing CA", u"Root CA", u"Root CA"}, {u"Maker", u"Issuing CA", u"Root CA"}},
    {{u"Other CA", u"Other Root", u"Other Root"}, {u"Other Maker", u"Other CA", u"Other Root"}},
};

std::vector<Certificate> ChainOf(const TrustPublisher& publisher)
{
    std::vector<Certificate> chain;
    for (int position = 0; position < 3; ++position)
        chain.push_back({publisher.issuer[position], publisher.subject[position], {false, false, false}});
    // Only the root is self-signed, and it passes because it is also a trusted root.
    chain[2].facts = {true, true, false};
    return chain;
}

class TrustVerificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Script = &m_Script;
        SetTrustService(&kScriptedService);
        m_Script.signers = {ChainOf(kPublishers[0])};
    }
    void TearDown() override
    {
        // Every path releases what it opened.
        EXPECT_EQ(m_Script.openFiles, 0);
        EXPECT_EQ(m_Script.openStates, 0);
        SetTrustService(nullptr);
        s_Script = nullptr;
    }
    bool Verify() { return VerifyPublisherSignature("runtime.so", kPublishers, 2); }

    Script m_Script;
};

TEST_F(TrustVerificationTest, AcceptsOneSignerWhoseChainNamesAnAcceptedPublisher)
{
    EXPECT_TRUE(Verify());
    EXPECT_EQ(m_Script.revocationAsked, kTrustRevocationNone);
    m_Script.signers = {ChainOf(kPublishers[1])};
    EXPECT_TRUE(Verify());
}

TEST_F(TrustVerificationTest, RejectsChainsOfOtherLengthsAndSignerCounts)
{
    std::vector<Certificate> chain = ChainOf(kPublishers[0]);
    m_Script.signers = {{chain[0], chain[1]}};
    EXPECT_FALSE(Verify());
    m_Script.signers = {{chain[0], chain[1], chain[2], chain[2]}};
    EXPECT_FALSE(Verify());
    m_Script.signers = {};
    EXPECT_FALSE(Verify());
    // Two signers fail even though each chain would be accepted alone.
    m_Script.signers = {chain, chain};
    EXPECT_FALSE(Verify());
}

TEST_F(TrustVerificationTest, ComparesEachPositionsNamesExactly)
{
    struct Case
    {
        int position;
        bool issuer;
        std::u16string name;
    };
    // One name differs per case: by letter case, a trailing space, a missing or extra character,
    // or being empty. "Other CA" is accepted at position 1 for the second publisher, so this case
    // shows that rows cannot be mixed.
    const Case cases[] = {
        {0, false, u"maker"},          {0, false, u"Maker "},     {1, true, u"Root C"},
        {2, false, u"Root CA2"},       {0, true, u""},            {1, false, u"Other CA"},
    };
    for (const Case& c : cases)
    {
        std::vector<Certificate> chain = ChainOf(kPublishers[0]);
        (c.issuer ? chain[c.position].issuer : chain[c.position].subject) = c.name;
        m_Script.signers = {chain};
        EXPECT_FALSE(Verify()) << c.position << (c.issuer ? " issuer" : " subject");
    }
    // The right names in the wrong order are no match either.
    std::vector<Certificate> chain = ChainOf(kPublishers[0]);
    // Both certificates carry the same facts, so the order of the names is all that can cause the
    // rejection.
    std::swap(chain[0], chain[1]);
    m_Script.signers = {chain};
    EXPECT_FALSE(Verify());
}

TEST_F(TrustVerificationTest, SelfSignedPassesOnlyAsTrustedRootAndTestCertificatesNever)
{
    EXPECT_TRUE(CertificateIsAcceptable({true, true, false}));
    EXPECT_FALSE(CertificateIsAcceptable({true, false, false}));
    EXPECT_FALSE(CertificateIsAcceptable({false, false, true}));
    EXPECT_FALSE(CertificateIsAcceptable({true, true, true}));

    std::vector<Certificate> chain = ChainOf(kPublishers[0]);
    // The names still match here, so the rejection comes from the facts alone.
    chain[2].facts.trustedRoot = false;
    m_Script.signers = {chain};
    EXPECT_FALSE(Verify());
    chain = ChainOf(kPublishers[0]);
    chain[0].facts.testCertificate = true;
    m_Script.signers = {chain};
    EXPECT_FALSE(Verify());
}

TEST_F(TrustVerificationTest, FailuresOfTheServiceFailClosed)
{
    m_Script.status = kTrustNoSignature;
    EXPECT_FALSE(Verify());
    // Each failure is undone before the next is set, so every refusal has a single cause.
    m_Script.status = 0;
    m_Script.givesState = false;
    EXPECT_FALSE(Verify());
    m_Script.givesState = true;
    m_Script.fileOpens = false;
    EXPECT_FALSE(Verify());
    EXPECT_FALSE(VerifyPublisherSignature(nullptr, kPublishers, 2));
    EXPECT_FALSE(VerifyPublisherSignature("", kPublishers, 2));
}

TEST(BuiltinTrustServiceTest, NoFileIsSigned)
{
    SetTrustService(nullptr);
    // An existing file (the test program itself) and a missing one.
    EXPECT_FALSE(VerifyPublisherSignature("/proc/self/exe", kPublishers, 2));
    EXPECT_FALSE(VerifyPublisherSignature("/nonexistent/runtime.so", kPublishers, 2));
}

} // namespace
