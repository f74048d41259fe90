/*
 * Runs handles in each state through the weak handle checks and compares the exception each one
 * raises with a table. The checks are templates, so a minimal handle type is enough, and RunCheck
 * turns a normal return or a caught ScriptRaise into an Outcome.
 */
#include "object/managed/NodeHandleChecks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// The least a handle needs: a tracker record that carries the live generation.
struct ProbeTracker
{
    uint32_t generation;
};

struct ProbeHandle
{
    ProbeTracker* record;
    uint32_t version;
    // The record is tested first, so an unbound handle never reads a generation through null.
    static bool IsValid(const ProbeHandle& handle) { return handle.record && handle.record->generation == handle.version; }
};

enum class Outcome
{
    Passed,
    InvalidOperation,
    NullReference,
    ArgumentError,
    ArgumentNull,
};

template <class Check> Outcome RunCheck(Check check)
{
    try
    {
        // A check that returns false without raising fails the test here, although Passed is still
        // returned.
        EXPECT_TRUE(check());
        return Outcome::Passed;
    }
    catch (const ScriptRaise& raise)
    {
        // This one is recognized by the kind of the raise; the other three are told apart by class
        // name.
        if (raise.kind == ScriptRaiseKind::ArgumentNull)
            return Outcome::ArgumentNull;
        if (std::strcmp(raise.className, kInvalidOperationExceptionName) == 0)
            return Outcome::InvalidOperation;
        if (std::strcmp(raise.className, kNullReferenceExceptionName) == 0)
            return Outcome::NullReference;
        if (std::strcmp(raise.className, kArgumentExceptionName) == 0)
            return Outcome::ArgumentError;
    }
    ADD_FAILURE() << "an exception of another class";
    return Outcome::Passed;
}

TEST(NodeHandleChecksTest, EachKindOfBadHandleRaisesItsOwnException)
{
    // All bound cases but the empty one carry version 3: it matches this record's 3 and is stale
    // against the 4 below.
    ProbeTracker live{3};
    ProbeTracker destroyed{4};
    struct Case
    {
        const char* what;
        ProbeHandle handle;
        Outcome check;
        Outcome argument;
        Outcome argumentAllowingNull;
    } cases[] = {
        {"empty (generation 0)", {&live, 0}, Outcome::InvalidOperation, Outcome::ArgumentError, Outcome::ArgumentError},
        {"never bound", {nullptr, 3}, Outcome::NullReference, Outcome::ArgumentNull, Outcome::Passed},
        {"object destroyed", {&destroyed, 3}, Outcome::InvalidOperation, Outcome::InvalidOperation,
         Outcome::InvalidOperation},
        {"live", {&live, 3}, Outcome::Passed, Outcome::Passed, Outcome::Passed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunCheck([&] { return CheckWeakHandle(c.handle); }), c.check);
        EXPECT_EQ(RunCheck([&] { return CheckWeakHandleArgument(c.handle, false); }), c.argument);
        EXPECT_EQ(RunCheck([&] { return CheckWeakHandleArgument(c.handle, true); }), c.argumentAllowingNull);
    }
}

TEST(NodeHandleChecksTest, ArgumentNullNamesTheParameter)
{
    try
    {
        // The null record alone decides the outcome, whatever the version; with false as second
        // argument null is refused.
        CheckWeakHandleArgument(ProbeHandle{nullptr, 1}, false);
        FAIL() << "no raise";
    }
    catch (const ScriptRaise& raise)
    {
        EXPECT_STREQ(raise.message, kNodeHandleParameterName);
    }
}

} // namespace
