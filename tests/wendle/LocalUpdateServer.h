/*
 * Serves one canned HTTP reply on loopback from a background thread. The test thread sets the
 * reply under replyLock while run() copies it for each connection; requestCount is atomic so
 * waitForRequests can poll it. Each connection's request head is read up to its blank line and
 * counted. The connection is then either answered with a Connection: close reply, or parked in
 * silentClients, where it stays open and unanswered until the server is destroyed.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <vector>

/** A small HTTP server on 127.0.0.1 that answers every request with the same
    configured reply and counts the requests it receives. It never reaches beyond
    the loopback interface; each connection is read for at most two seconds. */
class LocalUpdateServer final : private juce::Thread
{
public:
    // A reply is copied out whole for each request, so setReply between requests never mixes two;
    // the default is 200 OK with an empty body.
    struct Reply
    {
        juce::String statusLine { "200 OK" };
        juce::String extraHeaders;
        juce::MemoryBlock body;
        bool silent = false; // accept the request and never answer it

        static Reply withBody (const juce::String& text, const juce::String& statusLine = "200 OK")
        {
            Reply reply;
            reply.statusLine = statusLine;
            // The body holds the text's UTF-8 bytes with no terminator, so Content-Length counts
            // exactly those bytes.
            reply.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
            return reply;
        }

        static Reply redirectTo (const juce::String& location)
        {
            Reply reply;
            reply.statusLine = "302 Found";
            // Each extra header carries its own CRLF, because send() places extraHeaders directly
            // before the blank line.
            reply.extraHeaders = "Location: " + location + "\r\n";
            return reply;
        }

        static Reply silence()
        {
            Reply reply;
            reply.silent = true;
            return reply;
        }
    };

    LocalUpdateServer()
        : juce::Thread ("Local update server")
    {
        // A client that gives up mid-reply must not end the test program.
        std::signal (SIGPIPE, SIG_IGN);

        // Port 0 lets the system pick a free port, read back by getUrl; if listening fails the
        // thread is never started and isListening reports false.
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~LocalUpdateServer() override
    {
        // Waits up to five seconds for run() to see threadShouldExit; its 20 ms waits and the
        // two-second head read bound how long that takes.
        stopThread (5000);
    }

    bool isListening() const { return listener.isConnected(); }

    juce::String getUrl() const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/list.json";
    }

    void setReply (Reply newReply)
    {
        const juce::ScopedLock sl (replyLock);
        reply = std::move (newReply);
    }

    int getRequestCount() const { return requestCount.load(); }

    /** Waits (bounded) until at least the given number of requests have arrived. */
    bool waitForRequests (int count, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (requestCount.load() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    /** An address on which nothing listens, so a request to it is refused. */
    static juce::String refusedUrl()
    {
        // Binds port 0 to learn a free port, then closes it so nothing listens there.
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        const auto port = probe.getBoundPort();
        probe.close();
        return "http://127.0.0.1:" + juce::String (port) + "/list.json";
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            // A 20 ms poll keeps the loop checking threadShouldExit instead of blocking in accept.
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            // A connection that closes or never completes its head is dropped without being
            // counted.
            if (client == nullptr || ! readRequestHead (*client))
                continue;

            ++requestCount;
            const auto current = getReply();

            if (current.silent)
            {
                // Kept alive rather than destroyed so the client sees no close, only silence,
                // until the server goes.
                silentClients.push_back (std::move (client));
                continue;
            }

            send (*client, current);
        }
    }

    Reply getReply() const
    {
        const juce::ScopedLock sl (replyLock);
        return reply;
    }

    bool readRequestHead (juce::StreamingSocket& client)
    {
        juce::MemoryOutputStream head;
        const auto end = juce::Time::getMillisecondCounter() + 2000;

        // Stops after two seconds or 64 KiB of head, whichever comes first, so a slow or endless
        // request cannot hold the single serving thread.
        while (juce::Time::getMillisecondCounter() < end && head.getDataSize() < 65536 && ! threadShouldExit())
        {
            if (client.waitUntilReady (true, 20) != 1)
                continue;

            char buffer[1024];
            const auto numRead = client.read (buffer, (int) sizeof (buffer), false);

            if (numRead <= 0)
                return false;

            head.write (buffer, (size_t) numRead);

            // The whole buffer is searched after each read because the blank line may straddle two
            // reads.
            if (head.toString().contains ("\r\n\r\n"))
                return true;
        }

        return false;
    }

    static void send (juce::StreamingSocket& client, const Reply& reply)
    {
        // Connection: close with an exact Content-Length tells the client where the body ends; the
        // content type is JSON even for error pages.
        const auto head = "HTTP/1.1 " + reply.statusLine + "\r\n"
                        + "Content-Type: application/json\r\n"
                        + "Content-Length: " + juce::String ((juce::int64) reply.body.getSize()) + "\r\n"
                        + "Connection: close\r\n"
                        + reply.extraHeaders
                        + "\r\n";

        juce::MemoryBlock whole (head.toRawUTF8(), head.getNumBytesAsUTF8());
        whole.append (reply.body.getData(), reply.body.getSize());

        // Reading the request left the socket non-blocking: wait whenever its buffer is
        // full, and give up on a client that stops reading or goes away.
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        for (size_t sent = 0; sent < whole.getSize() && juce::Time::getMillisecondCounter() < end;)
        {
            const auto chunk = (int) juce::jmin ((size_t) 65536, whole.getSize() - sent);
            const auto written = client.write (static_cast<const char*> (whole.getData()) + sent, chunk);

            if (written > 0)
                sent += (size_t) written;
            else if (errno == EAGAIN || errno == EWOULDBLOCK)
                client.waitUntilReady (false, 50);
            else
                return;
        }
    }

    juce::StreamingSocket listener;
    juce::CriticalSection replyLock;
    Reply reply;
    std::atomic<int> requestCount { 0 };
    std::vector<std::unique_ptr<juce::StreamingSocket>> silentClients;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalUpdateServer)
};
