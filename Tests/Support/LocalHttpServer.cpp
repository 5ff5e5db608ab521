#include "Support/LocalHttpServer.h"

#include <sys/socket.h>

#include <cerrno>

#include <chrono>

namespace Tavorin::Testing
{
    namespace
    {
        constexpr int pollIntervalMs = 20;
        constexpr int maxHeadBytes = 64 * 1024;
        constexpr int maxBodyBytes = 16 * 1024 * 1024;
        constexpr int sendWaitMs = 10000;

        juce::String reasonPhrase (int status)
        {
            switch (status)
            {
                case 200: return "OK";
                case 201: return "Created";
                case 202: return "Accepted";
                case 204: return "No Content";
                case 301: return "Moved Permanently";
                case 302: return "Found";
                case 303: return "See Other";
                case 307: return "Temporary Redirect";
                case 308: return "Permanent Redirect";
                case 400: return "Bad Request";
                case 403: return "Forbidden";
                case 404: return "Not Found";
                case 429: return "Too Many Requests";
                case 500: return "Internal Server Error";
                case 503: return "Service Unavailable";
                default:  return "Status";
            }
        }

        // The whole buffer, or false when the peer went away. MSG_NOSIGNAL: a
        // client that hung up must not kill the test process with SIGPIPE.
        bool sendAll (juce::StreamingSocket& socket, const void* data, size_t size)
        {
            auto* bytes = static_cast<const char*> (data);

            while (size > 0)
            {
                auto sent = ::send (socket.getRawSocketHandle(), bytes, size, MSG_NOSIGNAL);

                // The framework's sockets are non-blocking: a full send buffer
                // means wait, not a peer that went away.
                if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                {
                    if (socket.waitUntilReady (false, sendWaitMs) <= 0)
                        return false;
                    continue;
                }

                if (sent <= 0)
                    return false;

                bytes += sent;
                size -= (size_t) sent;
            }

            return true;
        }
    }

    struct LocalHttpServer::Connection
    {
        std::unique_ptr<juce::StreamingSocket> socket;
        std::thread thread;
    };

    //==============================================================================
    juce::String LocalHttpServer::Request::header (const juce::String& name) const
    {
        for (auto& line : headerLines)
            if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
                return line.fromFirstOccurrenceOf (":", false, false).trim();

        return {};
    }

    bool LocalHttpServer::Request::hasHeader (const juce::String& name) const
    {
        for (auto& line : headerLines)
            if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
                return true;

        return false;
    }

    LocalHttpServer::Response LocalHttpServer::Response::withStatus (int status, const juce::String& body)
    {
        Response r;
        r.status = status;
        r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        return r;
    }

    LocalHttpServer::Response LocalHttpServer::Response::redirect (int status, const juce::String& location)
    {
        Response r;
        r.status = status;
        r.headerLines.add ("Location: " + location);
        return r;
    }

    LocalHttpServer::Response LocalHttpServer::Response::hang()
    {
        Response r;
        r.action = Action::neverAnswer;
        return r;
    }

    //==============================================================================
    LocalHttpServer::LocalHttpServer (Handler h, int maxConnectionsToAccept)
        : handler (std::move (h)), maxConnections (juce::jmax (1, maxConnectionsToAccept))
    {
        if (! listener.createListener (0, "127.0.0.1"))
            return;

        boundPort = listener.getBoundPort();
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    LocalHttpServer::LocalHttpServer()
        : LocalHttpServer ([] (const Request&) { return Response {}; })
    {
    }

    LocalHttpServer::~LocalHttpServer()
    {
        stop();
    }

    juce::String LocalHttpServer::baseUrl() const
    {
        return "http://127.0.0.1:" + juce::String (boundPort);
    }

    std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
    {
        std::lock_guard<std::mutex> g (lock);
        return received;
    }

    int LocalHttpServer::requestCount() const
    {
        std::lock_guard<std::mutex> g (lock);
        return (int) received.size();
    }

    bool LocalHttpServer::waitForRequests (int count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> g (lock);
        return requestArrived.wait_for (g, std::chrono::milliseconds (timeoutMs),
                                        [&] { return (int) received.size() >= count; });
    }

    void LocalHttpServer::stop()
    {
        stopping = true;

        if (acceptThread.joinable())
            acceptThread.join();

        // The accept thread is gone, so the list no longer changes.
        for (auto& c : connections)
            if (c->thread.joinable())
                c->thread.join();
    }

    //==============================================================================
    void LocalHttpServer::acceptLoop()
    {
        while (! stopping && accepted < maxConnections)
        {
            if (listener.waitUntilReady (true, pollIntervalMs) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());

            if (socket == nullptr)
                continue;

            ++accepted;
            auto connection = std::make_unique<Connection>();
            connection->socket = std::move (socket);
            auto* raw = connection.get();

            std::lock_guard<std::mutex> g (lock);
            connections.push_back (std::move (connection));
            raw->thread = std::thread ([this, raw] { serve (*raw); });
        }

        // Past the bound, further clients are refused rather than left waiting.
        listener.close();
    }

    void LocalHttpServer::serve (Connection& connection)
    {
        auto& socket = *connection.socket;
        juce::MemoryBlock buffer;
        char chunk[4096];

        // Reads more bytes into buffer; false when the peer closed or the server stops.
        auto readMore = [&]
        {
            while (! stopping)
            {
                auto ready = socket.waitUntilReady (true, pollIntervalMs);

                if (ready < 0)
                    return false;

                if (ready == 0)
                    continue;

                auto n = socket.read (chunk, (int) sizeof (chunk), false);

                if (n <= 0)
                    return false;

                buffer.append (chunk, (size_t) n);
                return true;
            }

            return false;
        };

        auto headEnd = [&]() -> int
        {
            auto* data = static_cast<const char*> (buffer.getData());

            for (size_t i = 0; i + 3 < buffer.getSize(); ++i)
                if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
                    return (int) i;

            return -1;
        };

        int end = -1;

        while ((end = headEnd()) < 0)
            if ((int) buffer.getSize() > maxHeadBytes || ! readMore())
            {
                socket.close();
                return;
            }

        Request request;
        auto head = juce::String::fromUTF8 (static_cast<const char*> (buffer.getData()), end);
        auto lines = juce::StringArray::fromTokens (head, "\r\n", "");
        lines.removeEmptyStrings();

        if (lines.isEmpty())
        {
            socket.close();
            return;
        }

        auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
        request.method = requestLine[0];
        request.target = requestLine[1];
        request.path = request.target.upToFirstOccurrenceOf ("?", false, false);
        request.version = requestLine[2];

        for (int i = 1; i < lines.size(); ++i)
            request.headerLines.add (lines[i]);

        if (request.header ("Expect").equalsIgnoreCase ("100-continue"))
        {
            static const char continueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";

            if (! sendAll (socket, continueLine, sizeof (continueLine) - 1))
            {
                socket.close();
                return;
            }
        }

        auto contentLength = request.header ("Content-Length").getLargeIntValue();
        auto bodyStart = (size_t) end + 4;

        if (contentLength < 0 || contentLength > maxBodyBytes)
        {
            socket.close();
            return;
        }

        while (buffer.getSize() < bodyStart + (size_t) contentLength)
            if (! readMore())
            {
                socket.close();
                return;
            }

        request.body.append (static_cast<const char*> (buffer.getData()) + bodyStart, (size_t) contentLength);

        auto response = handler != nullptr ? handler (request) : Response {};

        {
            std::lock_guard<std::mutex> g (lock);
            received.push_back (request);
        }
        requestArrived.notify_all();

        switch (response.action)
        {
            case Response::Action::closeAtOnce:
                break;

            case Response::Action::neverAnswer:
                // Keep the connection until the client gives up or the server stops.
                buffer.reset();
                while (readMore())
                    buffer.reset();
                break;

            case Response::Action::answer:
            {
                juce::String text;
                text << "HTTP/1.1 " << response.status << " "
                     << (response.reason.isNotEmpty() ? response.reason : reasonPhrase (response.status)) << "\r\n";

                for (auto& line : response.headerLines)
                    text << line << "\r\n";

                text << "Content-Length: " << (int) response.body.getSize() << "\r\n"
                     << "Connection: close\r\n\r\n";

                if (sendAll (socket, text.toRawUTF8(), text.getNumBytesAsUTF8()))
                    sendAll (socket, response.body.getData(), response.body.getSize());
                break;
            }
        }

        socket.close();
    }
}
