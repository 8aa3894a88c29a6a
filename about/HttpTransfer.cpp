// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/HttpTransfer.h"
#include "about/JsonReply.h"

#include <curl/curl.h>

#include <chrono>

namespace
{
    // A steady clock, so changes to the wall clock cannot trigger or delay the read time-out.
    long long nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    struct ReplyBuffer
    {
        std::string data;
        bool overflowed = false;
        // Set at construction, so the read time-out also covers a server that never sends a first
        // byte.
        long long lastActivityMs = nowMs();
    };

    // libcurl header callback (worker thread): a reply is arriving.
    size_t noteHeader (char*, size_t size, size_t count, void* userData)
    {
        static_cast<ReplyBuffer*> (userData)->lastActivityMs = nowMs();
        // Returning the full byte count accepts the header; any other value would abort the
        // transfer.
        return size * count;
    }

    // libcurl write callback (worker thread): keeps at most maxReplyBytes.
    size_t appendReply (char* bytes, size_t size, size_t count, void* userData)
    {
        auto& reply = *static_cast<ReplyBuffer*> (userData);
        const auto length = size * count;

        // Example: with 65,000 bytes held, a 1,000-byte chunk makes 66,000, past the 65,536 cap,
        // so nothing of it is kept.
        if (reply.data.size() + length > HttpTransfer::maxReplyBytes)
        {
            reply.overflowed = true;
            // libcurl ends the transfer with a write error; perform tells it apart through the
            // overflowed flag.
            return 0;   // aborts the transfer
        }

        reply.data.append (bytes, length);
        reply.lastActivityMs = nowMs();
        return length;
    }

    // Owns the handles so that every early return from perform frees them; added records whether
    // the easy handle must first be removed from the multi handle.
    struct CurlRequest
    {
        CURLM* multi = curl_multi_init();
        CURL* easy = curl_easy_init();
        curl_slist* headers = nullptr;
        bool added = false;

        ~CurlRequest()
        {
            if (added)
                curl_multi_remove_handle (multi, easy);

            if (easy != nullptr)    curl_easy_cleanup (easy);
            if (multi != nullptr)   curl_multi_cleanup (multi);
            curl_slist_free_all (headers);
        }
    };
}

juce::String HttpTransfer::headerLines (const juce::StringPairArray& headers)
{
    juce::String lines;

    for (int i = 0; i < headers.size(); ++i)
        lines << headers.getAllKeys()[i] << ": " << headers.getAllValues()[i] << "\n";

    return lines;
}

juce::String HttpTransfer::bodyText (const PostRequest& request)
{
    juce::MemoryOutputStream out;

    // A null body gives empty text, so an empty request body is sent.
    if (request.body != nullptr)
        request.body->writeAsJSON (out, 0, false, 20);

    return out.toString();
}

bool HttpTransfer::isReservedHost (const juce::URL& url)
{
    // Lower-cased and stripped of trailing dots, so "Api.Example." matches; the leading dot in
    // endsWith keeps "notexample" from matching.
    auto host = url.getDomain().toLowerCase().trimCharactersAtEnd (".");

    for (auto* reserved : { "example", "invalid" })
        if (host == reserved || host.endsWith (juce::String (".") + reserved))
            return true;

    return false;
}

HttpTransfer::Wire HttpTransfer::prepare (const PostRequest& request)
{
    Wire wire;
    const auto url = request.path.isEmpty() ? request.url : request.url.getChildURL (request.path);
    // Decided here on the posting thread, because perform must not touch JUCE.
    wire.reservedHost = isReservedHost (url);
    wire.address = url.toString (true).toStdString();
    wire.method = request.method.toStdString();
    wire.body = bodyText (request).toStdString();

    // Splitting and dropping empty lines removes the trailing newline that headerLines leaves.
    for (auto& line : juce::StringArray::fromLines (headerLines (request.headers)))
        if (line.isNotEmpty())
            wire.headers.push_back (line.toStdString());

    return wire;
}

PostResponse HttpTransfer::toResponse (const Reply& reply)
{
    if (reply.error != nullptr)
        return { reply.error, {}, {} };

    return JsonReply::parse (reply.body.data(), reply.body.size());
}

HttpTransfer::Reply HttpTransfer::perform (const Wire& wire, const std::function<bool()>& shouldStop)
{
    Reply response;
    // Starts as a failure and is cleared only on the success path at the end, so every early
    // return reports failure.
    response.error = failedText;

    if (wire.reservedHost)
        return response;

    CurlRequest curl;

    if (curl.multi == nullptr || curl.easy == nullptr)
        return response;

    for (auto& line : wire.headers)
        curl.headers = curl_slist_append (curl.headers, line.c_str());

    ReplyBuffer reply;
    auto* easy = curl.easy;

    curl_easy_setopt (easy, CURLOPT_URL, wire.address.c_str());
    // Keeps libcurl from using signals, which a process with other threads cannot have it do.
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) maxRedirects);
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) connectTimeoutMs);
    curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) totalTimeoutMs);
    // Refuses replies whose announced size is too big before any body arrives; appendReply catches
    // replies that announce no size.
    curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) maxReplyBytes);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, appendReply);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, noteHeader);
    curl_easy_setopt (easy, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, curl.headers);
    // The size must be set before COPYPOSTFIELDS for libcurl to copy that many bytes.
    curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) wire.body.size());
    curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, wire.body.c_str());

    // Post fields make the request a POST; other methods keep the body and only replace the verb.
    if (wire.method != "POST")
        curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, wire.method.c_str());

    // The multi interface lets the loop below check shouldStop and the read time-out between polls
    // instead of blocking until libcurl finishes.
    if (curl_multi_add_handle (curl.multi, easy) != CURLM_OK)
        return response;

    curl.added = true;

    for (;;)
    {
        int running = 0;

        if (curl_multi_perform (curl.multi, &running) != CURLM_OK)
            return response;

        if (running == 0)
            break;

        if (shouldStop())
        {
            response.error = cancelledText;
            return response;
        }

        // Read time-out: libcurl's low-speed limit counts the upload too and
        // would wait far longer for a server that accepts and never answers.
        if (nowMs() - reply.lastActivityMs > readTimeoutMs)
            return response;

        // Waits at most pollIntervalMs for activity, bounding how late a stop request or time-out
        // is noticed.
        curl_multi_poll (curl.multi, nullptr, 0, pollIntervalMs, nullptr);
    }

    CURLcode result = CURLE_FAILED_INIT;
    int remaining = 0;

    // Reads every queued message; the result stays CURLE_FAILED_INIT if none reports this handle
    // done.
    while (auto* message = curl_multi_info_read (curl.multi, &remaining))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;

    // Checked before the result, since the overflow abort itself ends with a write error.
    if (reply.overflowed || result == CURLE_FILESIZE_EXCEEDED)
    {
        response.error = tooLargeText;
        return response;
    }

    if (result != CURLE_OK)
        return response;

    response.error = nullptr;
    response.body = std::move (reply.data);
    return response;
}
