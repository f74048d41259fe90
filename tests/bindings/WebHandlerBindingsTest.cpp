/*
 * Tests how managed web handler objects and their native counterparts are tied together, replaced
 * and released. A managed wrapper holds a pointer and a reference to the native handler, and the
 * handler holds a script handle back to the wrapper. A request may hold a further reference, so
 * letting go on the script side must break the tie without destroying a handler still in use. The
 * tests follow this through reference counts and handles, for upload, texture, package and audio
 * handlers.
 */
#include "RenderingBindingsFixture.h"

#include "app/ModuleInterfaces.h"
#include "app/web/AudioClipResponseReceiver.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundClip.h"
#include "bindings/WebHandlerBindings.h"
#include "bindings/WebTransferBindings.h"
#include "files/DiskCache.h"
#include "gfx/textures/TextureResponseReceiver.h"
#include "resources/packages/PackageResponseReceiver.h"
#include "resources/packages/StreamedPackageLoadOperation.h"
#include "network/WebHandlers.h"

#include <string>
#include <vector>

namespace
{

// Records the streamed clips asked for and keeps their readers.
class StreamedClipAudio final : public AudioModuleInterface
{
public:
    // Gives back the address of a plain int dressed up as a clip. It serves for comparing pointers
    // only and must not be dereferenced.
    SoundClip* CreateStreamedClip(void* dataHolder, const char* name, int32_t first, int32_t second,
                                  int32_t third) override
    {
        calls.push_back({name, first, second, third});
        reader = static_cast<SoundStreamReader*>(dataHolder);
        return reinterpret_cast<SoundClip*>(&clipStandIn);
    }
    struct Call
    {
        std::string name;
        int32_t first, second, third;
    };
    std::vector<Call> calls;
    SoundStreamReader* reader = nullptr;
    int clipStandIn = 0;
};

// A download handler that records its attach and detach.
class AttachRecordingReceiver final : public BufferResponseReceiver
{
public:
    // Notes the handle as it is during the call, because the test needs to know that it was
    // already set when Attach ran.
    void Attach(ScriptObject* owner) override
    {
        attachedTo = owner;
        handleAtAttach = GetScriptHandle();
    }
    // The handle is noted here too: it must still be valid during Detach and be cleared only
    // afterwards.
    void Detach() override
    {
        ++detaches;
        handleAtDetach = GetScriptHandle();
    }
    ScriptObject* attachedTo = nullptr;
    ScriptHandle handleAtAttach = kNullScriptHandle;
    ScriptHandle handleAtDetach = kNullScriptHandle;
    int detaches = 0;
};

using WebHandlerBindingsTest = RenderingBindingsTest;

TEST_F(WebHandlerBindingsTest, BindingStoresPointerAndHandleBeforeAttachAndReleaseUndoesIt)
{
    ScriptObject* managed = NewWrapper();
    // The new handler starts with one reference, which passes to the managed object when it is
    // bound.
    auto* handler = NewWebHandler<AttachRecordingReceiver>();
    BindDownloadHandlerToScript(managed, handler);
    EXPECT_EQ(Native<AttachRecordingReceiver>(managed), handler);
    EXPECT_EQ(handler->attachedTo, managed);
    ASSERT_NE(handler->handleAtAttach, kNullScriptHandle);
    EXPECT_EQ(GetScriptHandleTarget(handler->handleAtAttach), managed);

    handler->AddReference(); // a request that uses it
    ReleaseDownloadHandlerFromScript(managed);
    EXPECT_EQ(handler->detaches, 1);
    EXPECT_EQ(handler->handleAtDetach, handler->handleAtAttach);
    EXPECT_EQ(handler->GetScriptHandle(), kNullScriptHandle);
    EXPECT_EQ(Native<AttachRecordingReceiver>(managed), nullptr);
    // The request's reference keeps it alive after the script let go.
    EXPECT_EQ(handler->GetReferenceCount(), 1);
    EXPECT_EQ(handler->ReceiveData("ok", 2), 2u);
    handler->Release();
    ReleaseDownloadHandlerFromScript(managed); // a second release finds nothing
}

TEST_F(WebHandlerBindingsTest, RawUploadFromScriptRefusesAnEmptyArray)
{
    ScriptObject* managed = NewWrapper();
    // An empty array raises and leaves the wrapper without a native object, while a null array
    // further down is accepted and gives a source of length 0.
    EXPECT_NE(Raised([&] { CreateRawUploadHandlerForScript(managed, Bytes({})); }).find("ArgumentException"),
              std::string::npos);
    EXPECT_EQ(Native<RequestBodySource>(managed), nullptr);

    CreateRawUploadHandlerForScript(managed, Bytes({1, 2, 3}));
    auto* source = Native<RequestBodySource>(managed);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetDataLength(), 3u);
    EXPECT_NE(source->GetScriptHandle(), kNullScriptHandle);
    ReleaseUploadHandlerFromScript(managed);

    ScriptObject* withoutData = NewWrapper();
    CreateRawUploadHandlerForScript(withoutData, nullptr);
    ASSERT_NE(Native<RequestBodySource>(withoutData), nullptr);
    EXPECT_EQ(Native<RequestBodySource>(withoutData)->GetDataLength(), 0u);
    ReleaseUploadHandlerFromScript(withoutData);
}

TEST_F(WebHandlerBindingsTest, AudioClipIsMadeOnceOverAProviderThatHoldsTheHandler)
{
    InstallWebHandlerAudioProvider();
    auto* handler = NewWebHandler<AudioClipResponseReceiver>("http://127.0.0.1/sound.ogg", 14);
    SetAudioModule(nullptr);
    // A missing audio module yields null, and that result is not kept: the same handler makes its
    // clip once a module is present.
    EXPECT_EQ(handler->GetAudioClip(), nullptr);

    StreamedClipAudio audio;
    SetAudioModule(&audio);
    SoundClip* clip = handler->GetAudioClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(handler->GetAudioClip(), clip);
    EXPECT_EQ(handler->GetAudioClip(), clip);
    // Three requests for the clip led to a single creation; the later ones returned the stored
    // pointer.
    ASSERT_EQ(audio.calls.size(), 1u);
    EXPECT_EQ(audio.calls[0].name, "http://127.0.0.1/sound.ogg");
    EXPECT_EQ(audio.calls[0].first, 0);
    EXPECT_EQ(audio.calls[0].second, 0);
    EXPECT_EQ(audio.calls[0].third, 14);

    SoundStreamReader* reader = audio.reader;
    ASSERT_NE(reader, nullptr);
    // One reference belongs to the test and the other to the provider behind the reader, so the
    // handler stays alive as long as the clip can read from it.
    EXPECT_EQ(handler->GetReferenceCount(), 2);
    // Four of ten announced bytes arrive, so the reader knows the full size of 10, offers 4 and
    // does not yet count as complete.
    handler->ReceiveContentLength(10);
    handler->ReceiveData("abcd", 4);
    EXPECT_FALSE(reader->HasAllData());
    EXPECT_EQ(reader->TotalSize(), 10u);
    EXPECT_EQ(reader->BytesAvailable(), 4u);
    // The buffer is read between Lock and Unlock, since more received data could otherwise move
    // it.
    reader->Lock();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader->Data()), 4), "abcd");
    reader->Unlock();
    handler->OnCompleted();
    EXPECT_TRUE(reader->HasAllData());

    // Deleting the reader gives up the provider's reference, which brings the count back to 1.
    DeleteTagged(reader, kAudioObjectCategory);
    EXPECT_EQ(handler->GetReferenceCount(), 1);
    // The module pointer refers to a local object, so it is withdrawn before that object goes out
    // of scope.
    SetAudioModule(nullptr);
    handler->Release();
}

TEST_F(WebHandlerBindingsTest, CreateEntryPointsMakeEachKindAndFreeTheHandlerHeldBefore)
{
    EXPECT_NE(Raised([&] { CreateTextureReceiverForScript(nullptr, true); }).find("NullReferenceException"),
              std::string::npos);
    ScriptObject* managed = NewWrapper();
    CreateTextureReceiverForScript(managed, false);
    auto* texture = dynamic_cast<TextureResponseReceiver*>(Native<ResponseReceiver>(managed));
    ASSERT_NE(texture, nullptr);
    // The script passes whether the texture should be readable, and the handler stores the
    // opposite, so false becomes true.
    EXPECT_TRUE(texture->GetMakeNonReadable());
    EXPECT_NE(texture->GetScriptHandle(), kNullScriptHandle);
    EXPECT_NE(Raised([&] { GetReceiverTextureForScript(managed); }).find("InvalidOperationException"),
              std::string::npos)
        << "not downloaded yet";
    // The wrapper holds a texture handler, so asking it for a package or an audio clip must raise
    // and not treat the object as the wrong type.
    for (auto getter : {&GetReceiverPackageForScript, &GetReceiverAudioClipForScript})
        EXPECT_NE(Raised([&] { getter(managed); }).find("InvalidOperationException"), std::string::npos)
            << "another kind of handler";

    // A request still holds the texture handler: the new one replaces it in
    // the managed object, and the old one lets its script handle go.
    texture->AddReference();
    const String url("http://127.0.0.1/p.gpak");
    CreatePackageReceiverForScript(managed, url, nullptr, 7);
    auto* package = dynamic_cast<PackageResponseReceiver*>(Native<ResponseReceiver>(managed));
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(texture->GetScriptHandle(), kNullScriptHandle);
    // Creation gave one reference and the request another; replacing the handler released the
    // managed object's, so 2 - 1 = 1 remains.
    EXPECT_EQ(texture->GetReferenceCount(), 1);
    texture->Release();
    ASSERT_NE(package->GetLoader(), nullptr);
    // With a null version the expected checksum is still passed on, but there is no cache entry
    // name.
    EXPECT_EQ(package->GetLoader()->GetExpectedCrc(), 7u);
    EXPECT_TRUE(package->GetLoader()->GetCacheEntryName().empty());
    // Starts as a dash, so the empty string checked below must come from the call itself.
    std::string raised = "-";
    ScriptObject* none = nullptr;
    raised = Raised([&] { none = GetReceiverPackageForScript(managed); });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(none, nullptr) << "nothing downloaded";

    const Hash128 version{0x12, 0x34, 0x56, 0x78};
    CreatePackageReceiverForScript(managed, url, &version, 0);
    package = dynamic_cast<PackageResponseReceiver*>(Native<ResponseReceiver>(managed));
    ASSERT_NE(package, nullptr);
    // With a version the entry name is derived from the address and the hash together, so both
    // have to reach the loader.
    EXPECT_EQ(std::string(package->GetLoader()->GetCacheEntryName().c_str()),
              std::string(DiskCache::MakeEntryName(url, version).c_str()));

    CreateAudioClipReceiverForScript(managed, String("http://127.0.0.1/sound.ogg"), 14);
    ASSERT_NE(dynamic_cast<AudioClipResponseReceiver*>(Native<ResponseReceiver>(managed)), nullptr);
    // With no audio module the getter returns null without raising, unlike the case of a handler
    // of the wrong kind.
    SetAudioModule(nullptr);
    raised = Raised([&] { none = GetReceiverAudioClipForScript(managed); });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(none, nullptr) << "no audio module";
    ReleaseDownloadHandlerFromScript(managed);
    EXPECT_EQ(Native<ResponseReceiver>(managed), nullptr);
}

} // namespace
