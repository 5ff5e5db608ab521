// A small HTTP/1.1 server on 127.0.0.1 for tests of the clients of web services:
// it listens on an ephemeral port, answers each request through a handler (or
// holds it unanswered, or closes it), records what it was sent, and stops
// accepting after a bounded number of connections.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tavorin::Testing
{
    class LocalHttpServer
    {
    public:
        struct Request
        {
            juce::String method;           // "POST"
            juce::String target;           // "/v1/events?x=1", as sent
            juce::String path;             // "/v1/events", without the query
            juce::String version;          // "HTTP/1.1"
            juce::StringArray headerLines; // "Name: value", in the order sent
            juce::MemoryBlock body;

            // The first header of that name (compared without regard to case), or empty.
            juce::String header (const juce::String& name) const;
            bool hasHeader (const juce::String& name) const;
            juce::String bodyText() const { return body.toString(); }
        };

        struct Response
        {
            enum class Action
            {
                answer,     // write status, headers and body, then close
                neverAnswer,// keep the connection open, unanswered, until the server stops
                closeAtOnce // close the connection without a byte of answer
            };

            int status = 200;
            juce::String reason;           // empty: the usual phrase of the status
            juce::StringArray headerLines; // extra "Name: value" lines
            juce::MemoryBlock body;
            Action action = Action::answer;

            static Response withStatus (int status, const juce::String& body = {});
            static Response redirect (int status, const juce::String& location);
            static Response hang();
        };

        using Handler = std::function<Response (const Request&)>;

        static constexpr int defaultMaxConnections = 16;

        // Starts listening at once; port() is 0 when no port could be bound.
        explicit LocalHttpServer (Handler handler, int maxConnections = defaultMaxConnections);
        // Answers every request with 200 and an empty body.
        LocalHttpServer();
        ~LocalHttpServer();

        LocalHttpServer (const LocalHttpServer&) = delete;
        LocalHttpServer& operator= (const LocalHttpServer&) = delete;

        int port() const noexcept { return boundPort; }
        // "http://127.0.0.1:PORT"
        juce::String baseUrl() const;

        // Copies of the requests read completely so far, in arrival order.
        std::vector<Request> requests() const;
        int requestCount() const;
        // Waits until at least count requests were read completely; false on time-out.
        bool waitForRequests (int count, int timeoutMs) const;

        // Connections accepted so far (also those that sent nothing usable).
        int connectionCount() const noexcept { return accepted.load(); }

        // Stops listening, closes every open connection and joins the threads.
        // The destructor calls it; calling it twice is harmless.
        void stop();

    private:
        struct Connection;

        void acceptLoop();
        void serve (Connection& connection);

        Handler handler;
        const int maxConnections;
        juce::StreamingSocket listener;
        int boundPort = 0;

        std::atomic<bool> stopping { false };
        std::atomic<int> accepted { 0 };

        mutable std::mutex lock;
        mutable std::condition_variable requestArrived;
        std::vector<Request> received;
        std::vector<std::unique_ptr<Connection>> connections;
        std::thread acceptThread;
    };
}
