#pragma once

#include "network/WebRequest.h"

// The older download over libcurl on a thread of its own: the body goes to a
// growing buffer the reader locks, redirects are followed by the library.
constexpr const char* kDownloadEmptyBodyText = "The request body is empty";
constexpr const char* kDownloadMissingBodyText = "The request body is missing";
constexpr const char* kDownloadAbortedText = "The download was aborted";
constexpr long kDownloadConnectTimeoutSeconds = 30;
// The request's default: a redirect loop ends with the library's too-many-redirects result.
constexpr long kDownloadRedirectLimit = 32;
constexpr int kDownloadGrowthFailedLine = 641;
constexpr uint32_t kDownloadGrowthFailedMode = 1;
// The URLs that get the identification header start with these four characters.
constexpr const char* kDownloadIdentifiedPrefix = "http";

// The factory behind CreateWebRequest once installed. A body length of
// uint32_t(-1) means no body.
WebRequestOperation* CreateHttpDownload(const char* url, const void* body, uint32_t bodySize,
                                        const WebHeaderMap& headers, int32_t flag, const Hash128& hash,
                                        uint32_t crc);
void InstallHttpDownloadFactory();

// What the last finished download answered: the library's raw result (tests).
int32_t GetHttpDownloadRawResult(WebRequestOperation* download);
