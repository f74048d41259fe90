#pragma once

#include "network/WebRequest.h"

// The older download over libcurl on a thread of its own: the body goes to a
// growing buffer the reader locks, redirects are followed by the library.
constexpr const char* kDownloadEmptyBodyText = "The request body is empty";
constexpr const char* kDownloadMissingBodyText = "The request body is missing";
constexpr const char* kDownloadAbortedText = "The download was aborted";
// A package body that its stream refused (the stream logged why) fails the download.
constexpr const char* kDownloadPackageFailedText = "The downloaded package could not be stored";
constexpr long kDownloadConnectTimeoutSeconds = 30;
// The request's default: a redirect loop ends with the library's too-many-redirects result.
constexpr long kDownloadRedirectLimit = 32;
constexpr int kDownloadGrowthFailedLine = 641;
constexpr uint32_t kDownloadGrowthFailedMode = 1;
// The URLs that get the identification header start with these four characters.
constexpr const char* kDownloadIdentifiedPrefix = "http";
// The result check's log lines: the error text, or a download that is not done.
constexpr int kDownloadResultErrorLine = 789;
constexpr int kDownloadNotDoneLine = 801;
constexpr const char* kDownloadNotDoneText = "The download has not finished";
// Local files count as succeeded before they are done.
constexpr const char* kDownloadLocalUrlPrefix = "file://";
// The first bytes of a body are examined for a package signature once this
// many arrived (or the body ended shorter).
constexpr uint32_t kDownloadPackageExamineBytes = 16;

// The factory behind CreateWebRequest once installed. A negative body length
// (as int32_t), or no body pointer with a length of 0, means no body. The
// last release of a running download aborts it and waits for its thread.
WebRequestOperation* CreateHttpDownload(const char* url, const void* body, uint32_t bodySize,
                                        const WebHeaderMap& headers, int32_t flag, const Hash128& hash,
                                        uint32_t crc);
void InstallHttpDownloadFactory();

// What the last finished download answered: the library's raw result (tests).
int32_t GetHttpDownloadRawResult(WebRequestOperation* download);
// The received header lines, each ended by CR LF (a copy).
String GetHttpDownloadHeaderText(WebRequestOperation* download);
// The handle of a started download (null for one whose body was refused, or
// another kind of request); the download holds one reference to it (tests).
class WebRequestHandle;
WebRequestHandle* GetHttpDownloadHandle(WebRequestOperation* download);
// Whether the body was recognised as a package and streamed (tests).
bool IsHttpDownloadStreamingPackage(WebRequestOperation* download);

// How a download reaches the deferred-call queue, filled at start-up by the
// web-transfer module: schedule runs poll for the object once a frame until
// cancel (called from inside poll) removes it, which runs cleanup.
using HttpDownloadPoll = int32_t (*)(SceneObject* object, void* userData);
struct HttpDownloadDeferredCalls
{
    void (*schedule)(HttpDownloadPoll poll, SceneObject* object, void* userData, void (*cleanup)(void* userData)) =
        nullptr;
    void (*cancel)(HttpDownloadPoll poll, SceneObject* object, void* userData) = nullptr;
};
void SetHttpDownloadDeferredCalls(const HttpDownloadDeferredCalls& calls);

// Main thread. Calls callback (object, userData) once, from the deferred-call
// queue, when the download is done; then cleanup (userData). The download is
// held until then. The call belongs to the object: once the object is gone it
// is dropped with its clean-up only. False, with nothing called, without the
// queue's hook or for another kind of request.
bool HttpDownloadCallWhenDone(WebRequestOperation* download, void (*callback)(SceneObject* object, void* userData),
                              SceneObject* object, void* userData, void (*cleanup)(void* userData));
