/*
 * Checks a request that many listeners share and that is answered once. Listeners added before the
 * answer are queued and called when it arrives; later ones are called from inside AddListener with
 * the kept answer. The return value tells the two apart: true means the listener has already been
 * called.
 */
#include "app/GlobalAsyncRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// What one listener received. The request pointer is needed only when addAnother is set.
struct Heard
{
    std::vector<std::string> texts;
    GlobalAsyncRequest* request = nullptr;
    bool addAnother = false;
};

void Hear(const GlobalRequestAnswer& answer, void* userData)
{
    auto* heard = static_cast<Heard*>(userData);
    heard->texts.push_back(std::string(answer.text.c_str()) + (answer.flag ? "+" : "-"));
    if (heard->addAnother)
    {
        // Cleared before the call: a kept answer makes AddListener call Hear again at once, and
        // with the flag still set that would never end.
        heard->addAnother = false;
        heard->request->AddListener(&Hear, heard);
    }
}

} // namespace

TEST(GlobalAsyncRequest, ListenersWaitForTheAnswerAndLaterOnesGetTheCachedOneAtOnce)
{
    GlobalAsyncRequest request;
    Heard first, second;
    EXPECT_FALSE(request.AddListener(&Hear, &first));
    EXPECT_EQ(request.GetState(), GlobalAsyncRequest::kRequested);
    EXPECT_FALSE(request.AddListener(&Hear, &second));
    EXPECT_EQ(request.GetWaitingCount(), 2u);
    EXPECT_TRUE(first.texts.empty());

    GlobalRequestAnswer answer;
    answer.text = "id";
    answer.flag = true;
    request.Answer(answer);
    EXPECT_EQ(first.texts, std::vector<std::string>{"id+"});
    EXPECT_EQ(second.texts, std::vector<std::string>{"id+"});
    EXPECT_EQ(request.GetWaitingCount(), 0u);
    EXPECT_EQ(request.GetState(), GlobalAsyncRequest::kAnswered);

    // A fresh answer is handed out at once; the one called may add another
    // listener from inside its call (no lock is held then), which is answered too.
    Heard third;
    third.request = &request;
    third.addAnother = true;
    EXPECT_TRUE(request.AddListener(&Hear, &third));
    // One entry from the outer call and one from the listener added inside it.
    EXPECT_EQ(third.texts, (std::vector<std::string>{"id+", "id+"}));
    EXPECT_EQ(first.texts.size(), 1u) << "an answered listener is not called again";
    // A null callback is refused and leaves nothing in the queue.
    EXPECT_FALSE(request.AddListener(nullptr, nullptr));
    EXPECT_EQ(request.GetWaitingCount(), 0u);
}

TEST(GlobalAsyncRequest, TheProcessHasOneRequest)
{
    EXPECT_EQ(&GetGlobalAsyncRequest(), &GetGlobalAsyncRequest());
}
